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

// Sees the source's bytes as a copy reads them, `at` being their offset in the file; a stretch
// never seen is a hole of zeros.
using DataSink = std::function<void(int64_t at, const char* data, size_t n)>;

// Copies the first `inStatus.st_size` bytes of the open regular file `in` (whose status, taken
// once it was open, is `inStatus`) into the empty file `out`, both from offset 0, chunk by chunk. Holes stay holes: only the regions the source holds data in are
// copied (the rest is left to the file's length), and the kernel may share blocks where both
// files allow it. Reads and writes by offset, so neither file position matters. The names are
// for messages. With `seen`, the bytes pass through a buffer of the process, which hands each
// stretch to it: whoever needs them (a digest) reads them once, with the copy.
Error copyData(int in, const std::string& inName, int out, const std::string& outName,
               const struct stat& inStatus, const ChunkHook& afterChunk = {},
               const DataSink* seen = nullptr);

}  // namespace kelvo::base
