#pragma once

#include <sys/types.h>

#include <expected>
#include <functional>
#include <string>

#include "base/error.h"

namespace kelvo::base {

// Creates `dir` and its missing parents with `mode` (the umask applies); an existing folder, or a
// link to one, is left as it is.
Error mkdirAll(const std::string& dir, mode_t mode);

// Bytes moved per chunk; the hook between chunks polls for cancellation at this pace.
inline constexpr size_t kCopyChunk = 1 << 20;

// Copies everything from `inFd` to `outFd` (both at their current offsets) with the kernel's copy
// facility where there is one, else read/write. `betweenChunks`, when set, runs before every chunk
// but the first; an error from it stops the copy and is returned. The names are for messages.
Error copyContents(int inFd, const std::string& inName, int outFd, const std::string& outName,
                   const std::function<Error()>& betweenChunks = {});

// The text of the symbolic link `p`.
std::expected<std::string, Error> readLink(const std::string& p);

}  // namespace kelvo::base
