#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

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

// The message for a mount met inside a target: "PATH 是另一个挂载点，未删除" and the like.
std::string mountBoundaryText(const std::string& shown, const char* notDone);

// Tests run the element-by-element way on a kernel that could resolve beneath a root itself.
void forceCheckedWalk(bool on);

}  // namespace kelvo::base
