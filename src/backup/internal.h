#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "backup/mirror.h"
#include "base/cancel.h"
#include "base/dir_chain.h"
#include "base/error.h"
#include "base/path.h"
#include "base/remove.h"
#include "base/tree_cursor.h"

namespace kelvo::backup {

// An entry's own information, taken without following a link.
struct FileInfo {
  mode_t mode = 0;  // full st_mode
  int64_t size = 0;
  int64_t mtimeSec = 0;
  int64_t mtimeNsec = 0;

  bool isDir() const { return S_ISDIR(mode); }
  bool isRegular() const { return S_ISREG(mode); }
  mode_t perm() const { return mode & 0777; }
  static FileInfo of(const struct stat& st);
};

struct srcEntry {
  std::string_view rel;  // into the index's arena
  FileInfo info;
  bool link = false;
};

class excluder {
 public:
  explicit excluder(std::vector<std::string> patterns);
  excluder(const excluder&) = delete;  // the lookups point into `patterns`
  excluder& operator=(const excluder&) = delete;
  // True when a pattern matches `rel` as a whole or any one of its components.
  bool match(std::string_view rel) const;

  std::vector<std::string> patterns;

 private:
  // Most patterns are plain names; they are looked up instead of matched one by one.
  std::unordered_set<std::string_view> names_;  // plain, without "/": any component
  std::unordered_set<std::string_view> paths_;  // plain, with "/": the whole path only
  std::vector<std::string_view> globs_;         // well-formed patterns with wildcards
};

// True when `pattern` covers all of `name`; a malformed pattern matches nothing.
bool globMatch(std::string_view pattern, std::string_view name);

// A folder of the source that could not be read in full, and why: the run counts it as failed,
// and the stale removal spares what lies below it in the destination, since the index could not
// see it.
struct Unlisted {
  std::string rel;
  base::Error err;
};

// The source listing. Relative paths live in blocks that never move, so the entries can point
// into them.
struct Index {
  std::vector<srcEntry> entries;  // walk order
  int64_t totalBytes = 0;
  int64_t totalFiles = 0;
  int64_t excluded = 0;  // entries left out by a pattern (a folder with all it holds counts once)
  std::vector<Unlisted> unlisted;
  // Every source folder, the root included, by identity: the destination must never reach one of
  // them, whatever names or mounts lead there.
  std::vector<base::DirId> dirIds;

  std::string_view keep(std::string_view rel);

  // Set lookups over the entries and folders, sorted once by buildSet.
  void buildSet();
  bool contains(std::string_view rel) const { return find(rel).has_value(); }
  std::optional<size_t> find(std::string_view rel) const;  // the entry's position
  bool isUnlisted(std::string_view rel) const;
  bool hasDir(const base::DirId& id) const;

 private:
  std::deque<std::unique_ptr<char[]>> blocks_;
  size_t used_ = 0;
  std::vector<uint32_t> sorted_;
};

// Lists `src`. An unreadable root is an error; other unreadable folders are recorded in
// `unlisted`. Temporary entries of a killed run are left out.
std::expected<std::unique_ptr<Index>, base::Error> index(const std::string& src, const excluder& ex,
                                                         const base::CancelToken& cancel);

// Lowercase hex SHA-256 of the content of the open file `fd`.
std::expected<std::string, base::Error> hashFd(int fd, const std::string& name);

using base::path::below;
using base::path::relStart;

double speed(std::chrono::steady_clock::time_point start, int64_t bytes);
void appendErr(std::vector<std::string>& errors, std::string msg);

}  // namespace kelvo::backup

namespace kelvo::backup {

enum class Verify { SizeAndTime, Hash };

// What a destination entry needs.
enum class Decision { Same, ModeOnly, Copy };

// An entry's place in the destination: its open folder, its name, and what is there now (one
// status query, links not followed).
struct Spot {
  int dir = -1;
  std::string name;
  std::string shown;
  bool exists = false;
  struct stat st {};
};

// A status fetched ahead of time (its errno when the query failed).
struct Known {
  struct stat st {};
  int err = 0;
};

// The place of `rel` in `tree`, with the status `known` when it was fetched already; folders on
// the way are created when the tree creates them.
std::expected<Spot, base::Error> spotOf(base::TreeCursor& tree, std::string_view rel,
                                        const Known* known = nullptr);
// The source file of `e`, opened for reading; anything but a regular file is refused unopened.
std::expected<int, base::Error> openSource(base::TreeCursor& src, const srcEntry& e);

// Whether the destination holds the same file: a regular file of equal size and times within
// 2 s, and with Verify::Hash equal digests. ModeOnly: the same but for its permission bits.
std::expected<Decision, base::Error> sameFile(base::TreeCursor& src, const Spot& dst,
                                              const srcEntry& e, Verify verify);

// Whether a folder at the destination may be removed to make room for another kind of entry.
enum class Replace { KeepFolders, Folders };

// The refusal to put another kind of entry where a folder stands, unless folders may go.
base::Error refusal(const Spot& dst, Replace replace);
// True when the destination already holds the link of `e`, text and time alike.
bool sameLink(base::TreeCursor& src, const Spot& dst, const srcEntry& e);

// Copies the source file into a temporary entry beside the destination and renames it into
// place: the old entry is never opened, and stays intact when the copy fails or is cancelled.
base::Error copyFile(base::TreeCursor& src, const Spot& dst, const srcEntry& e,
                     const base::CancelToken& cancel, Replace replace,
                     const base::RemoveGuard& guard, std::optional<mode_t> umask);
// Recreates the link of `e` at the destination, the same way; an equal link stays.
base::Error copyLink(base::TreeCursor& src, const Spot& dst, const srcEntry& e, Replace replace,
                     const base::RemoveGuard& guard);
// Gives the unchanged destination file of `e` the source's permission bits.
base::Error fixMode(const Spot& dst, const srcEntry& e);
// Makes the destination of `e` a real folder that the run can write into (another kind of entry
// there is replaced). True when its bits or time must be set once its contents are done.
std::expected<bool, base::Error> makeDir(const Spot& dst, const srcEntry& e);
// Gives the destination folder of `e` the source's bits and time.
base::Error finishDir(base::TreeCursor& dst, const srcEntry& e);

// What the final sweep of the destination did.
struct SweepResult {
  int64_t removed = 0;
  base::Error err;  // cancellation only; other failures are in `failures`
  std::vector<std::string> failures;
  std::vector<std::string> touched;  // folders (relative, "" for the root) that lost entries
};

// Walks the destination once: removes temporary entries left by a killed run and, with
// `deleteStale`, the entries the index does not hold and `ex` does not spare. Never enters
// another file system or a source folder, nor a folder the run made (`made`, by entry), which
// holds nothing of either.
// With `plan`, nothing is removed: what would go is listed there instead.
SweepResult sweep(const std::string& dst, const Index& idx, const excluder& ex, bool deleteStale,
                  const std::vector<bool>& made, const base::CancelToken& cancel,
                  Plan* plan = nullptr);

}  // namespace kelvo::backup
