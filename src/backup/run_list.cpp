/*
 * Builds the list of a backup's history runs by opening the destination and its history folder,
 * then going through the runs from last to first. A run whose change record is known is counted
 * from that record; otherwise its folder is walked. Any error ends the loop and the partial list
 * is dropped.
 */
#include "backup/run_list.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <unordered_set>

#include "backup/history.h"
#include "backup/internal.h"
#include "base/confined.h"
#include "base/fd.h"
#include "base/path.h"

namespace kelvo::backup {

using base::Error;

namespace {

// Counts the record's paths by the first thing it says of each, as the dates after it read them.
void countRecorded(const RunChanges& changes, RunInfo& run) {
  std::unordered_set<std::string_view> seen;
  for (const RunChange& c : changes.events) {
    // Meta and Lost are passed over before the insert, so they don't claim the path: Meta, Added,
    // Kept for one path counts as one Added and no Kept.
    if (c.kind == RunChange::Meta || c.kind == RunChange::Lost || !seen.insert(c.rel).second) {
      continue;
    }
    ++(c.kind == RunChange::Added ? run.Added : run.Kept);
  }
}

}  // namespace

std::expected<std::vector<RunInfo>, Error> ListRuns(const std::string& dst,
                                                    const base::CancelToken& cancel) {
  base::Fd dstFd(::open(dst.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dstFd) return std::unexpected(base::errnoError(base::Op::Open, dst, errno));
  base::Fd historyFd(base::openDirBeneath(dstFd.get(), kHistoryDir));
  std::vector<RunInfo> out;
  // A history folder that can't be opened gives an empty list, not an error.
  if (!historyFd) return out;
  std::vector<HistoryRun> runs = historyRunsAt(historyFd.get());
  const std::string history = base::path::join(dst, kHistoryDir);
  Error err;
  for (auto it = runs.rbegin(); it != runs.rend() && !err; ++it) {
    if (cancel.cancelled()) {
      err = base::cancelledError();
      break;
    }
    RunInfo run{it->name, it->when, it->seq};
    RunChanges changes = readChanges(historyFd.get(), it->name);
    run.Recorded = changes.known;
    if (changes.known) {
      countRecorded(changes, run);
    } else {
      // Without a record only the files still held can be counted, so Added stays 0.
      err = walkVersion(history + "/" + it->name, false, cancel,
                        [&](const std::string&, const std::string&, const struct stat& st) {
                          if (!S_ISDIR(st.st_mode)) ++run.Kept;
                        });
    }
    run.Bytes = RunSize(dst, it->name);
    out.push_back(std::move(run));
  }
  // A cancellation met inside the walk comes back as the plain cancelled error.
  if (err)
    return std::unexpected(base::isError(err, base::cancelledError()) ? base::cancelledError()
                                                                      : err);
  return out;
}

}  // namespace kelvo::backup
