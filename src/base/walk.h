#pragma once

#include <sys/stat.h>

#include <expected>
#include <functional>
#include <string>

#include "base/confined.h"
#include "base/error.h"

namespace kelvo::base {

// One entry as the walk met it. The kind comes from the directory listing; `lstat` queries the
// entry's own metadata relative to its open parent, only when a caller asks for it.
struct WalkEntry {
  std::string name;
  mode_t type = 0;    // S_IFMT bits as listed (S_IFDIR, S_IFLNK, S_IFREG, ...)
  int parentFd = -1;  // open parent directory (valid during the visit), or -1: queries go by path
  const std::string* path = nullptr;
  // The status fetched with the rest of the folder (Prefetch::Status), or its errno.
  const struct stat* known = nullptr;
  int knownErr = 0;

  bool isDir() const { return type == S_IFDIR; }
  bool isLink() const { return type == S_IFLNK; }
  bool isRegular() const { return type == S_IFREG; }
  // The entry's own status, links not followed.
  std::expected<struct stat, Error> lstat() const;
};

enum class WalkStep { Continue, Skip };
using WalkResult = std::expected<WalkStep, Error>;

// Called for every entry. `entry` is null only when the root itself cannot be queried; `err` is set
// for that case and for a directory whose names cannot be read (its second visit).
using WalkVisitor =
    std::function<WalkResult(const std::string& path, const WalkEntry* entry, const Error& err)>;

// Whether a root that is a link to a folder is walked as that folder.
enum class RootLink { Keep, Follow };
// Whether the status of every entry of a folder is fetched in one batch before its entries are
// visited, for callers that query them all.
enum class Prefetch { None, Status };

// Depth-first, pre-order walk of `root`: the root first (its path as passed in), then each
// directory's names in byte order. Links are never followed, the root included unless `rootLink`
// says so. Folders are reached through handles, so depth and path length have no limit. A visitor
// error ends the walk and is returned; Skip on a directory keeps the walk out of it. With
// Mounts::Stay a folder that another mount covers is visited but not entered: its second visit
// carries an error whose code is EXDEV.
Error walk(const std::string& root, const WalkVisitor& visit, RootLink rootLink = RootLink::Keep,
           Prefetch prefetch = Prefetch::None, Mounts mounts = Mounts::Stay);

// The same walk from the folder `fd` (which stays the caller's), shown as `root`: the folder that
// was opened is the one walked, whatever its name leads to now.
Error walkOpen(int fd, const std::string& root, const WalkVisitor& visit,
               Prefetch prefetch = Prefetch::None, Mounts mounts = Mounts::Stay);

}  // namespace kelvo::base
