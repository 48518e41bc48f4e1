#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelvo::base {

// One mount of the kernel's mount table, its paths as they are (the table's escapes undone).
struct Mount {
  std::string target;  // where it is mounted
  std::string root;    // the folder of its file system that shows there: "/" unless a bind mount
  std::string type;
  std::string source;    // the device, share or name it was mounted from
  std::string subvol;    // the btrfs subvolume it shows, "" for any other file system
  uint64_t devno = 0;    // the device number that stat gives for the files below `target`
  bool pseudo = false;   // a file system of the kernel's own (proc, sysfs, cgroup...)
  bool network = false;  // a share of another machine
};

// The mounts of `table` (in the format of /proc/self/mountinfo), in its order, the upper of two
// stacked on one folder last; empty when it cannot be read. Linux only.
std::vector<Mount> readMountTable(const std::string& table = "/proc/self/mountinfo");

}  // namespace kelvo::base
