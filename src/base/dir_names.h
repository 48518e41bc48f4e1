#pragma once

#include <expected>
#include <string>
#include <vector>

namespace kelvo::base {

struct DirName {
  std::string name;
  unsigned char type;  // DT_* as the folder lists it; DT_UNKNOWN where the file system does not say
};

// The names of the open folder `fd` ("." and ".." left out) in the file system's order, read from
// the folder's current position without closing `fd`; or the errno of the read.
std::expected<std::vector<DirName>, int> readDirNames(int fd);

}  // namespace kelvo::base
