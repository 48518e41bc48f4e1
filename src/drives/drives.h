#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelvo::drives {

// One mounted volume that can take a backup.
struct Drive {
  std::string Name;  // the mount point's folder name
  std::string Path;
  uint64_t Total = 0;  // capacity in bytes
  uint64_t Free = 0;   // bytes available to an ordinary user
};

// The mounted external volumes, in the platform's order. Never fails: failures shorten the list.
std::vector<Drive> List();

}  // namespace kelvo::drives
