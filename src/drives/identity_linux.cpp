#include "drives/identity_linux.h"

#include <blkid/blkid.h>
#include <dirent.h>
#include <limits.h>
#include <stdlib.h>

#include <cctype>
#include <memory>

#include "base/path.h"

namespace kelvo::drives {

namespace {

// Reads the file system's superblock; false when the device cannot be opened (an ordinary user
// may not read a disk) or holds no known file system.
bool probe(const std::string& device, Drive& d) {
  std::unique_ptr<blkid_struct_probe, void (*)(blkid_probe)> pr(
      blkid_new_probe_from_filename(device.c_str()), blkid_free_probe);
  if (!pr) return false;
  blkid_probe_enable_superblocks(pr.get(), 1);
  blkid_probe_set_superblocks_flags(pr.get(),
                                    BLKID_SUBLKS_LABEL | BLKID_SUBLKS_UUID | BLKID_SUBLKS_TYPE);
  if (blkid_do_safeprobe(pr.get()) != 0) return false;
  auto value = [&](const char* name) -> std::string {
    const char* v = nullptr;
    return blkid_probe_lookup_value(pr.get(), name, &v, nullptr) == 0 && v ? v : "";
  };
  d.Label = value("LABEL");
  d.UUID = value("UUID");
  if (std::string type = value("TYPE"); !type.empty() && d.Type.starts_with("fuse")) d.Type = type;
  return true;
}

std::string realPath(const std::string& p) {
  char buf[PATH_MAX];
  return ::realpath(p.c_str(), buf) ? buf : "";
}

// udev writes names in links with \xHH for bytes such as the blank.
std::string unescapeUdev(const std::string& name) {
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    bool escape = name.compare(i, 2, "\\x") == 0 && i + 4 <= name.size() &&
                  std::isxdigit(static_cast<unsigned char>(name[i + 2])) &&
                  std::isxdigit(static_cast<unsigned char>(name[i + 3]));
    if (!escape) {
      out.push_back(name[i]);
      continue;
    }
    out.push_back(static_cast<char>(std::stoi(name.substr(i + 2, 2), nullptr, 16)));
    i += 3;
  }
  return out;
}

// The name of the link in `folder` that leads to `device`, or "".
std::string linkTo(const std::string& folder, const std::string& device) {
  std::string found;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return found;
  while (dirent* e = ::readdir(dir)) {
    if (e->d_type != DT_LNK) continue;
    if (realPath(base::path::join(folder, e->d_name)) == device) {
      found = unescapeUdev(e->d_name);
      break;
    }
  }
  ::closedir(dir);
  return found;
}

}  // namespace

void readIdentity(const std::string& device, Drive& d) {
  if (probe(device, d)) return;
  std::string real = realPath(device);
  if (real.empty()) return;
  d.UUID = linkTo("/dev/disk/by-uuid", real);
  d.Label = linkTo("/dev/disk/by-label", real);
}

}  // namespace kelvo::drives
