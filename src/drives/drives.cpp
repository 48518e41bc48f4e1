#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>

#include "base/listing.h"
#include "base/path.h"
#include "drives/drives_internal.h"

namespace kelvo::drives {

uint64_t deviceID(const std::string& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return 0;
  return static_cast<uint64_t>(st.st_dev);
}

std::optional<Drive> statfsDrive(const std::string& p) {
  struct statvfs fs {};
  if (::statvfs(p.c_str(), &fs) != 0) return std::nullopt;
  uint64_t block = static_cast<uint32_t>(fs.f_frsize);
  return Drive{base::path::base(p), p, static_cast<uint64_t>(fs.f_blocks) * block,
               static_cast<uint64_t>(fs.f_bavail) * block};
}

std::vector<Drive> listUnder(const std::vector<std::string>& folders) {
  const uint64_t rootDev = deviceID("/");
  std::vector<Drive> out;
  for (const std::string& folder : folders) {
    for (const std::string& name : base::listDirs(folder)) {
      if (systemVolumes().count(name)) continue;
      std::string p = base::path::join(folder, name);
      if (deviceID(p) == rootDev) continue;
      bool seen = std::any_of(out.begin(), out.end(), [&](const Drive& d) { return d.Path == p; });
      if (seen) continue;
      if (auto d = statfsDrive(p)) out.push_back(*d);
    }
  }
  return out;
}

std::vector<Drive> List() {
  return listUnder(mountFolders());
}

}  // namespace kelvo::drives
