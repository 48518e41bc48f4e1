#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/fd.h"

// The one confined way in: whatever an engine writes or removes it reaches *beneath* a folder it
// holds open, one element at a time, never through a symbolic link and never into another mount
// (a bind mount of the same drive is a mount too). A check of how a path is spelled is never the
// safety. The platform's own means live in confined_linux.cpp / confined_darwin.cpp.
namespace kelvo::base {

// Whether a way down may enter another mount. Only readers of a source ever do.
enum class Mounts { Stay, Cross };

// Opens the folder `name` (one element: no "/", not "." or "..") of the open folder `dirFd`,
// never following a link. With Mounts::Stay a folder that another mount covers is not entered.
// -1 with errno: ELOOP or ENOTDIR for a link or another kind of entry, EXDEV for a mount.
int openDirBeneath(int dirFd, const std::string& name, Mounts mounts = Mounts::Stay);

// Opens `rel` ("a/b/c"; "" or "." for the folder itself) beneath the open folder `rootFd` with
// `flags` (O_NOFOLLOW is implied): no link followed at any level, no mount crossed, no "..".
// -1 with errno as for openDirBeneath; EINVAL for an absolute path or a ".." element.
int openBeneath(int rootFd, std::string_view rel, int flags);

// How far a way down went. Where it got through, `fd` holds the folder reached and `depth` is the
// number of names. Where it stopped, `fd` is empty, `names[depth]` is the folder that stopped it,
// and `op` and `err` say what failed: ENOENT for a missing folder, ELOOP or ENOTDIR for a link or
// another kind of entry, EXDEV for another mount, else what making the folder met.
struct Descent {
  Fd fd;
  size_t depth = 0;
  Op op = Op::Open;
  int err = 0;
};

// What a way down does with a folder that is not there: makes it with `mode` (less the umask)
// and, where `made` is given, tells it how deep the new folder is (the names gone through, the new
// one included) before going on into it.
struct MakeMissing {
  mode_t mode = 0755;
  std::function<void(size_t depth)> made;
};

// Goes down from the open folder `fromFd` (which stays the caller's) through the folders `names`,
// each one element as it is held on the drive: never through a link and never into another
// mount. Without `make` a missing folder ends the way. No names: a duplicate of `fromFd`.
Descent descend(int fromFd, std::span<const std::string> names,
                const std::optional<MakeMissing>& make = std::nullopt);

// Opens the folder at the absolute path `path` without following a link at any level (mounts on
// the way are crossed: the path itself says where it goes). For real paths, such as realpath(3)
// gives: a link put in their way since is refused (ELOOP or ENOTDIR) rather than followed.
int openFolderNoLinks(const std::string& path);

// A mount an open entry belongs to, comparable with ==.
using MountKey = uint64_t;
std::expected<MountKey, int> mountOf(int fd);

// True when the open folder `fd` is where a mount begins (a drive's top folder, a bind mount, "/").
bool isMountRoot(int fd);

// The mount points at `dir` or below it (a real path, no links), from the system's mount table,
// in the table's order; empty where the table cannot be read.
std::vector<std::string> mountsBelow(const std::string& dir);

// The mount point of the file system that holds `realPath` (a real path, no links): the deepest
// mount point at or above it; "/" where the table cannot be read.
std::string mountPointOf(const std::string& realPath);

// True where this layer tells a bind mount of the same drive from a plain folder.
bool seesBindMounts();

// Tests run the element-by-element way on a kernel that could resolve beneath a root itself.
void forceCheckedWalk(bool on);

}  // namespace kelvo::base
