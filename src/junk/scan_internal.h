#pragma once

#include <cstdint>
#include <string>

#include "base/cancel.h"
#include "base/error.h"

namespace kelvo::junk {

struct DirSize {
  int64_t bytes = 0;
  int64_t files = 0;
  int64_t newest = 0;  // newest modification time of any entry, the root included
  base::Error err;
};

// Apparent bytes and count of the non-directory, non-link entries at and below `dir`.
DirSize dirSize(const base::CancelToken& ctx, const std::string& dir);

}  // namespace kelvo::junk
