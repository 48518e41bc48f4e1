// macOS: there are no bind mounts of one drive, so a mount is where the device changes or where the
// file system says a mount begins; each element is opened with O_NOFOLLOW (O_NOFOLLOW_ANY where
// the system has it). Where this layer is built on Linux for its tests, the device alone tells.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#ifdef __APPLE__
#include <sys/mount.h>
#include <sys/param.h>
#endif

#include "base/confined.h"
#include "base/confined_internal.h"

namespace kelvo::base {

std::expected<MountKey, int> mountOf(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(errno);
  return static_cast<MountKey>(st.st_dev);
}

int openDirBeneath(int dirFd, const std::string& name, Mounts mounts) {
  if (!isOneElement(name)) {
    errno = EINVAL;
    return -1;
  }
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  if (mounts == Mounts::Cross) return ::openat(dirFd, name.c_str(), kFlags);
  return openCheckedChild(dirFd, name, kFlags);
}

int openBeneath(int rootFd, std::string_view rel, int flags) {
  if (!isBeneathPath(rel)) {
    errno = EINVAL;
    return -1;
  }
  return openCheckedPath(rootFd, rel, flags);
}

int openFolderNoLinks(const std::string& path) {
  return openFolderStepwise(path);
}

std::vector<std::string> mountsBelow(const std::string& dir) {
  std::vector<std::string> out;
#ifdef __APPLE__
  struct statfs* mounts = nullptr;
  int n = ::getmntinfo(&mounts, MNT_NOWAIT);
  for (int i = 0; i < n; ++i) {
    std::string point = mounts[i].f_mntonname;
    if (isAtOrBelow(point, dir)) out.push_back(point);
  }
#else
  (void)dir;
#endif
  return out;
}

std::string mountPointOf(const std::string& realPath) {
#ifdef __APPLE__
  struct statfs fs {};
  if (::statfs(realPath.c_str(), &fs) == 0) return fs.f_mntonname;
#else
  (void)realPath;
#endif
  return "/";
}

bool seesBindMounts() {
  return false;
}

void forceCheckedWalk(bool) {}

}  // namespace kelvo::base
