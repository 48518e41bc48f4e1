#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "drives/drives.h"

namespace kelvo::drives {

// st_dev of the file system holding `p` (links followed); 0 when stat fails.
uint64_t deviceID(const std::string& p);
// Capacity and free space of the file system at `p`, or nullopt when statfs fails.
std::optional<Drive> statfsDrive(const std::string& p);
// The folders whose entries are the mount points of external volumes, in the platform's order.
std::vector<std::string> mountFolders();
// True while a test's own drive list stands in for the system's.
bool listedForTests();
// Names never offered.
const std::set<std::string>& systemVolumes();

// The drives mounted directly under each of `folders`, in order (byte order of the names within
// one folder), each file system once, with their names, types and UUIDs.
std::vector<Drive> listUnder(const std::vector<std::string>& folders);

}  // namespace kelvo::drives
