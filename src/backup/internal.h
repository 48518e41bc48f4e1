#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <expected>
#include <functional>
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

namespace kelvo::backup {

// An entry's own information, taken without following a link.
struct FileInfo {
  mode_t mode = 0;  // full st_mode
  int64_t size = 0;
  int64_t allocated = 0;  // what its data takes on its drive: a sparse file's holes take nothing
  int64_t mtimeSec = 0;
  int64_t mtimeNsec = 0;
  uid_t uid = 0;
  gid_t gid = 0;
  int64_t ctimeSec = 0;  // when the entry itself (its bits, owner, attributes) last changed
  int64_t ctimeNsec = 0;

  bool isDir() const { return S_ISDIR(mode); }
  bool isRegular() const { return S_ISREG(mode); }
  bool isLink() const { return S_ISLNK(mode); }
  mode_t perm() const { return mode & 0777; }
  static FileInfo of(const struct stat& st);
};

class excluder {
 public:
  explicit excluder(std::vector<std::string> patterns, std::vector<MarkedExclude> marked = {});
  excluder(const excluder&) = delete;  // the lookups point into `patterns`
  excluder& operator=(const excluder&) = delete;
  // True when a pattern matches `rel` as a whole or any one of its components.
  bool match(std::string_view rel) const;
  // True when the entry `name` of the open folder `dirFd`, of status `st`, is a marked name with
  // one of its markers beside it (the test the cleaner's scan makes).
  bool markedBeside(int dirFd, const std::string& name, const struct stat& st) const;

  std::vector<std::string> patterns;

 private:
  // Most patterns are plain names; they are looked up instead of matched one by one.
  std::unordered_set<std::string_view> names_;  // plain, without "/": any component
  std::unordered_set<std::string_view> paths_;  // plain, with "/": the whole path only
  std::vector<std::string_view> globs_;         // well-formed patterns with wildcards
  std::vector<MarkedExclude> marked_;
};

// True when `pattern` covers all of `name`; a malformed pattern matches nothing.
bool globMatch(std::string_view pattern, std::string_view name);

// Lowercase hex SHA-256 of the content of the open file `fd`.
std::expected<std::string, base::Error> hashFd(int fd, const std::string& name);

// A source folder by identity: the destination must never reach one of them, whatever names or
// mounts lead there.
struct Plan::Folder {
  base::DirId id;
  std::string_view rel;  // "" for the root
};

// Whether two modification times count as the same on the plan's destination: exactly where it
// keeps times to the nanosecond, within 2 s where it rounds them (FAT keeps even seconds).
inline bool sameTime(const Plan& plan, int64_t aSec, int64_t aNsec, int64_t bSec, int64_t bNsec) {
  const int64_t slack = plan.ExactTimes ? 0 : 2'000'000'000;
  int64_t diff = (aSec - bSec) * 1'000'000'000 + (aNsec - bNsec);
  return diff <= slack && diff >= -slack;
}


// True when the destination folder with status `st` is a source folder, looked up in the plan and
// confirmed on the source as it is now: a folder that left the source since may have handed its
// inode number on to a new one.
bool isSourceFolder(const Plan& plan, int srcRootFd, const struct stat& st);

// Why a file or a link does not replace a folder of the destination: only the delete option does.
base::Error refusedFolder(std::string_view shown);

// What removing the entry `name` of the open folder `dirFd` takes: its apparent bytes and those
// of everything below it, and the number of entries that are not folders; or, where another mount
// lies inside it, where that mount begins (such a folder is never removed).
struct Removal {
  int64_t bytes = 0;
  int64_t files = 0;
  std::string mount;
};
Removal measureRemoval(int dirFd, const std::string& name, const std::string& shown);

// The folder that holds a version of the backup in `dst` ("" for the current one); refuses
// names that are no run of the history.
std::expected<std::string, base::Error> versionRoot(const std::string& dst,
                                                    const std::string& version);
// A relative path inside a version: cleaned, and never reaching out of it or into the history.
std::expected<std::string, base::Error> checkedRel(const std::string& rel);

// Where the backup in a destination was made from, as its runs with history record it: the
// source's path, the mount point of its file system and that file system's identity (0 where the
// record is older than these).
struct Origin {
  std::string path;
  std::string mount;
  uint64_t fsid = 0;
};
Origin originOf(const std::string& dst);
// Records `src` as the origin of the backup in the open destination folder `dstFd` (shown as
// `dst`).
base::Error recordOrigin(int dstFd, const std::string& dst, const std::string& src);

// `mode` at most 0644 for a file (0755 where executable) and 0755 for a folder, less `umask`:
// what an entry gets that comes from a drive whose own bits say nothing.
mode_t cappedMode(mode_t mode, mode_t umask);
// Caps the modes of the plan's steps and of its top folder, where the plan says so.
void capModes(Plan& plan);

struct VersionEntry;
// An entry of a version as its status gives it; `stored` as walkVersion gives it.
VersionEntry entryOf(std::string rel, const struct stat& st, std::string stored = {});

// Records in the history folder of the open destination `dstFd` (when it has one) that a run
// ended at `when`: the current backup's time.
void recordLastRun(int dstFd, const std::string& dst, std::time_t when);
// That time, or nullopt where no run recorded it.
std::optional<std::time_t> lastRun(const std::string& dst);

// Walks a version of a backup, calling `each` for every entry below `root` with its own path
// relative to it, and the path the drive holds it under where that is another ("" else); with
// `current`, the backup's own history and temporary entries are left out.
base::Error walkVersion(
    const std::string& root, bool current, const base::CancelToken& cancel,
    const std::function<void(const std::string& rel, const std::string& stored, const struct stat&)>&
        each);

// Whether the drive of the open folder `fd` holds some names under others (stored_name.h), as a
// backup writes them there; the same for the folder `dir`.
bool namesApart(int fd);
bool namesApartAt(const std::string& dir);
// The path below `root` that the drive holds `rel` (a path of own names) under; nullopt where it
// holds none.
std::optional<std::string> storedPathIn(const std::string& root, const std::string& rel);

// Test hook: runs after each chunk of every copy with the entry's relative path and the attempt
// (0, then 1 and 2 when the source changed under the copy).
extern std::function<void(std::string_view rel, int attempt)> testAfterChunk;

}  // namespace kelvo::backup
