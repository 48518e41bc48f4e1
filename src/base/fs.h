#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/copy_data.h"
#include "base/error.h"

namespace kelvo::base {

// Creates `dir` and its missing parents with `mode` (the umask applies); an existing folder, or a
// link to one, is left as it is.
Error mkdirAll(const std::string& dir, mode_t mode);

// Bytes moved per chunk; the hook between chunks polls for cancellation at this pace.
inline constexpr size_t kCopyChunk = 1 << 20;

// Names of temporary entries: hidden, with a random part, and recognised by isTempName, so that
// one left behind by a killed run is never taken for a user's file.
std::string tempName();
bool isTempName(std::string_view name);

// The process's file-creation mask, when it can be read without changing it.
std::optional<mode_t> currentUmask();

// Creates `name` in `dirFd` (nothing may be there: EEXIST otherwise) holding a copy of the open
// regular file `in` (the length it has when the copy starts; holes stay holes), with exactly the
// permission bits `perm` and the modification time `mtime`. On failure the new entry is removed
// again. `afterChunk` as for copyData. With the umask known, the bits are only set again where it
// took some away.
Error copyFileAt(int in, const std::string& inShown, int dirFd, const std::string& name,
                 const std::string& shown, mode_t perm, const struct timespec& mtime,
                 const ChunkHook& afterChunk = {}, std::optional<mode_t> umask = std::nullopt);

// Renames the entry `from` of the open folder `fromDir` to `to` in `toDir`, failing with EEXIST
// when something is there already. `shown` names the target in messages.
Error renameNoReplace(int fromDir, const std::string& from, int toDir, const std::string& to,
                      const std::string& shown);
// The same within one folder.
Error renameNoReplace(int dirFd, const std::string& from, const std::string& to,
                      const std::string& shown);

// The modification time of a status record.
struct timespec mtimeOf(const struct stat& st);
// When the entry itself last changed: its contents, bits, owner, links or attributes.
struct timespec ctimeOf(const struct stat& st);
// Whether two status records are of one file, unchanged from one to the other: the same identity,
// size, and modification and change times.
bool sameFileState(const struct stat& a, const struct stat& b);

// Whether a chmod failed with `err` because the file system takes no bits at all, as FUSE FAT
// drivers and some network shares answer, rather than for a fault.
bool refusesBits(int err);

// Writes `text` as the file `name` of the open folder `dirFd` with the permission bits `mode`:
// whole under a temporary name, flushed, then renamed over whatever stood there, so that a crash or
// a full disk never leaves a truncated file. `shown` names the file in messages.
Error replaceFileAt(int dirFd, const std::string& name, const std::string& text, mode_t mode,
                    const std::string& shown);

// The content of the small regular file `name` of the open folder `dirFd` (AT_FDCWD for a path),
// "" when there is none, it is larger than `max` bytes or it is no regular file (a link is not
// followed, a pipe never waited on).
std::string readSmallAt(int dirFd, const std::string& name, size_t max = 4096);

// The text of the symbolic link `name` in the open folder `dirFd`; `shown` names it in messages.
std::expected<std::string, Error> readLinkAt(int dirFd, const std::string& name,
                                             const std::string& shown);

}  // namespace kelvo::base
