// Drives from the kernel's mount table, named by what their devices say (libblkid).
#include <libmount/libmount.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>

#include "base/mount_table.h"
#include "base/path.h"
#include "drives/drives_internal.h"
#include "drives/identity_linux.h"

namespace kelvo::drives {

const std::set<std::string>& systemVolumes() {
  static const std::set<std::string> none;
  return none;
}

namespace {

std::string userName() {
  if (const char* u = std::getenv("USER"); u && *u) return u;
  if (const passwd* pw = ::getpwuid(::getuid())) return pw->pw_name;
  return "";
}

bool isBlockDevice(const std::string& p) {
  struct stat st {};
  return !p.empty() && ::stat(p.c_str(), &st) == 0 && S_ISBLK(st.st_mode);
}

// Whether the mount is a whole file system of a disk or a share: not a virtual file system, not
// an image of the system's own (squashfs, overlay), not a folder mounted elsewhere again.
bool isDriveMount(const base::Mount& m) {
  static const std::set<std::string> virtualTypes{"squashfs", "overlay", "tmpfs", "ramfs",
                                                  "devtmpfs", "autofs",  "erofs"};
  if (m.pseudo || virtualTypes.count(m.type)) return false;
  if (!m.root.empty() && m.root != "/") {
    // A btrfs subvolume mounted by itself is a whole drive; any other inner folder is a bind.
    bool isSubvol = !m.subvol.empty() && base::path::clean(m.subvol) == base::path::clean(m.root);
    if (!isSubvol) return false;
  }
  if (m.network || m.type.starts_with("fuse.")) return true;
  return m.source.starts_with('/') && isBlockDevice(m.source);
}

struct Candidate {
  size_t folder;  // index in the folders' order
  std::string target;
  std::string type;
  std::string source;
  uint64_t devno;
};

// Mounts directly under one of `folders`; where two are stacked on one folder, the upper one.
std::vector<Candidate> mountsUnder(const std::vector<std::string>& folders) {
  std::map<std::string, Candidate> byTarget;
  for (const base::Mount& m : base::readMountTable()) {
    auto at = std::find(folders.begin(), folders.end(), base::path::parent(m.target));
    if (m.target.empty() || at == folders.end()) continue;
    if (!isDriveMount(m)) {
      byTarget.erase(m.target);  // what lies over a drive hides it
      continue;
    }
    byTarget[m.target] = {static_cast<size_t>(at - folders.begin()), m.target, m.type, m.source,
                          m.devno};
  }
  std::vector<Candidate> out;
  for (auto& [target, c] : byTarget) out.push_back(std::move(c));
  std::stable_sort(out.begin(), out.end(),
                   [](const Candidate& a, const Candidate& b) { return a.folder < b.folder; });
  return out;
}

}  // namespace

std::vector<std::string> mountFolders() {
  std::vector<std::string> folders;
  if (std::string user = userName(); !user.empty()) {
    folders.push_back("/media/" + user);
    folders.push_back("/run/media/" + user);
  }
  folders.push_back("/media");
  folders.push_back("/mnt");
  return folders;
}

std::vector<Drive> listUnder(const std::vector<std::string>& folders) {
  const uint64_t rootDev = deviceID("/");
  std::vector<Drive> out;
  std::set<uint64_t> seen;  // a drive mounted twice is offered at its first place
  for (const Candidate& c : mountsUnder(folders)) {
    if (c.devno == rootDev || !seen.insert(c.devno).second) continue;
    std::optional<Drive> d = statfsDrive(c.target);
    if (!d) continue;
    d->Type = c.type;
    d->Device = c.source;
    if (isBlockDevice(c.source)) readIdentity(c.source, *d);
    if (!d->Label.empty()) d->Name = d->Label;
    out.push_back(std::move(*d));
  }
  return out;
}

struct MountWatch::State {
  libmnt_monitor* monitor = nullptr;
  int fd = -1;
};

MountWatch::MountWatch() : state_(new State) {
  state_->monitor = mnt_new_monitor();
  if (!state_->monitor) return;
  if (mnt_monitor_enable_kernel(state_->monitor, 1) == 0) {
    state_->fd = mnt_monitor_get_fd(state_->monitor);
  }
}

MountWatch::~MountWatch() {
  if (state_->monitor) mnt_unref_monitor(state_->monitor);
  delete state_;
}

int MountWatch::fd() const {
  return listedForTests() ? -1 : state_->fd;
}

bool MountWatch::drain() {
  if (state_->fd < 0) return false;
  bool changed = false;
  while (mnt_monitor_next_change(state_->monitor, nullptr, nullptr) == 0) changed = true;
  return changed;
}

}  // namespace kelvo::drives
