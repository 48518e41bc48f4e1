#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>

#ifdef __APPLE__
#include <sys/attr.h>
#include <unistd.h>
#include <uuid/uuid.h>
#else
#include <sys/vfs.h>
#endif

#include "base/listing.h"
#include "base/path.h"
#include "drives/drives_internal.h"

namespace kelvo::drives {

const std::set<std::string>& systemVolumes() {
  static const std::set<std::string> names{"Macintosh HD",
                                           "Macintosh HD - Data",
                                           "MobileBackups",
                                           "Update",
                                           "Recovery",
                                           "Preboot",
                                           "VM",
                                           "com.apple.TimeMachine.localsnapshots"};
  return names;
}

std::vector<std::string> mountFolders() {
  return {"/Volumes"};
}

namespace {

#ifdef __APPLE__
// The volume's name and UUID as the system keeps them (getattrlist on the mount point).
void readVolumeAttributes(const std::string& p, Drive& d) {
  struct attrlist req {};
  req.bitmapcount = ATTR_BIT_MAP_COUNT;
  req.commonattr = ATTR_CMN_RETURNED_ATTRS;
  req.volattr = ATTR_VOL_INFO | ATTR_VOL_NAME | ATTR_VOL_UUID;
  struct {
    uint32_t length;
    attribute_set_t returned;
    attrreference_t name;
    uuid_t uuid;
    char buf[1024];
  } __attribute__((aligned(4), packed)) reply{};
  if (::getattrlist(p.c_str(), &req, &reply, sizeof reply, 0) != 0) return;
  if (reply.returned.volattr & ATTR_VOL_NAME) {
    d.Label = reinterpret_cast<const char*>(&reply.name) + reply.name.attr_dataoffset;
  }
  if (reply.returned.volattr & ATTR_VOL_UUID) {
    uuid_string_t text;
    uuid_unparse_upper(reply.uuid, text);
    d.UUID = text;
  }
}
#endif

// Type, device, name and UUID of the volume mounted at `p` (statfs; getattrlist on macOS). Where
// this layer is built on Linux for its tests, the type comes from Linux's magic numbers and no
// UUID is known.
void describe(const std::string& p, Drive& d) {
  struct statfs fs {};
  if (::statfs(p.c_str(), &fs) == 0) {
#ifdef __APPLE__
    d.Type = fs.f_fstypename;
    d.Device = fs.f_mntfromname;
#else
    switch (static_cast<unsigned long>(fs.f_type)) {
      case 0x01021994:
        d.Type = "tmpfs";
        break;
      case 0xEF53:
        d.Type = "ext4";
        break;
      default:
        d.Type = "other";
    }
#endif
  }
#ifdef __APPLE__
  readVolumeAttributes(p, d);
#endif
  if (!d.Label.empty()) d.Name = d.Label;
}

}  // namespace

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
      std::optional<Drive> d = statfsDrive(p);
      if (!d) continue;
      describe(p, *d);
      out.push_back(*d);
    }
  }
  return out;
}

// Volumes come and go under /Volumes without a signal this layer listens to: the caller
// compares lists instead.
struct MountWatch::State {};

MountWatch::MountWatch() : state_(nullptr) {}
MountWatch::~MountWatch() = default;
int MountWatch::fd() const {
  return -1;
}
bool MountWatch::drain() {
  return false;
}

}  // namespace kelvo::drives
