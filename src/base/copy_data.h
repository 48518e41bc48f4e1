#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/error.h"

struct stat;

namespace kelvo::base {

// Runs after each chunk of a copy with the bytes of the source covered so far; an error from it
// stops the copy and is returned.
using ChunkHook = std::function<Error(int64_t covered)>;

// Copies the first `inStatus.st_size` bytes of the open regular file `in` (whose status, taken
// once it was open, is `inStatus`) into the empty file `out`, both from offset 0, chunk by chunk. Holes stay holes: only the regions the source holds data in are
// copied (the rest is left to the file's length), and the kernel may share blocks where both
// files allow it. Reads and writes by offset, so neither file position matters. The names are
// for messages.
Error copyData(int in, const std::string& inName, int out, const std::string& outName,
               const struct stat& inStatus, const ChunkHook& afterChunk = {});

}  // namespace kelvo::base
