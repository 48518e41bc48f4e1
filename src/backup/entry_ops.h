#pragma once

#include <sys/stat.h>

#include <atomic>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "backup/digest.h"
#include "backup/history.h"
#include "backup/internal.h"
#include "base/cancel.h"
#include "base/error.h"
#include "base/remove.h"
#include "base/tree_cursor.h"

// The operations on one destination entry, as the applier carries out a step. Every write goes
// through the open folder of the entry, reached without following a link; contents reach their
// name only once complete (an unnamed file given its name, or a temporary entry renamed).
namespace kelvo::backup {

// What the operations of one thread share with the run.
struct OpContext {
  const Plan& plan;
  base::TreeCursor& src;
  base::TreeCursor& dst;
  const base::RemoveGuard& guard;
  const base::CancelToken& cancel;
  std::optional<mode_t> umask;
  std::atomic<bool>& noUnnamed;  // set once the destination cannot make unnamed files
  // With history on: where what a step would overwrite or remove goes instead.
  HistoryKeeper* history = nullptr;
  HistorySpot* historySpot = nullptr;
  // Inside a copy, after each chunk: the bytes of the file written so far.
  std::function<void(int64_t written)> onChunk;
  // Whether setting a link's time here sets its target's instead (SFTP does): -1 not yet known.
  std::atomic<int>* linkTimesFollow = nullptr;
  int64_t copied = 0;  // bytes the last copy wrote
  // Where the run keeps the digests of its copies (a backup's, for its record), and the step.
  StepDigests* digests = nullptr;
  size_t step = 0;
};

base::Error makeDir(OpContext& c, const Step& s);
// True when the folder's bits or time must be set once its contents are done.
std::expected<bool, base::Error> keepDir(OpContext& c, const Step& s);
base::Error copyFile(OpContext& c, const Step& s);
// Where the drive makes no links, writes the link's text as a file in its place; `asFile` says so.
base::Error makeLink(OpContext& c, const Step& s, bool& asFile);
base::Error fixMode(OpContext& c, const Step& s);
// False when nothing was removed because the source has the entry again.
std::expected<bool, base::Error> removeEntry(OpContext& c, const Step& s);
base::Error removeTemp(OpContext& c, const Step& s);
// Gives the folder of `s` the source's bits and time (and owner, where the plan gives owners);
// where the drive does not keep bits, one that refuses them is no failure.
base::Error finishDir(base::TreeCursor& dst, const Step& s, const Plan& plan);

}  // namespace kelvo::backup
