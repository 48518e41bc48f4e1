// Linux: openat2(2) resolves beneath a folder by itself (5.6+); where it is missing, each element
// is opened with O_NOFOLLOW and its mount compared with its parent's (statx's mount ID, 5.8+, else
// /proc/self/fdinfo).
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fstream>

#include "base/confined.h"
#include "base/confined_internal.h"
#include "base/mount_table.h"

namespace kelvo::base {

namespace {

std::atomic<bool> checkedWalkOnly{false};
// Goes from false to true once and stays; relaxed reads suffice, as a thread that sees the old
// value merely tries the call again.
std::atomic<bool> noOpenat2{false};

// Together these refuse a way out of the folder, a link at any level and any mount crossing, bind
// mounts included.
constexpr uint64_t kBeneath = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_XDEV;

// openat2 with the resolve flags; -1 with ENOSYS where the kernel lacks it (remembered).
int openat2Beneath(int dirFd, const char* rel, int flags) {
  if (checkedWalkOnly.load(std::memory_order_relaxed) ||
      noOpenat2.load(std::memory_order_relaxed)) {
    errno = ENOSYS;
    return -1;
  }
  struct open_how how {};
  how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
  how.resolve = kBeneath;
  long fd = ::syscall(SYS_openat2, dirFd, rel, &how, sizeof how);
  if (fd < 0 && (errno == ENOSYS || errno == EPERM)) {
    // EPERM: a seccomp filter of a container that does not know the call.
    noOpenat2 = true;
    // Callers take ENOSYS alone as the sign to walk element by element, so a filtered call must
    // report it too.
    errno = ENOSYS;
  }
  return static_cast<int>(fd);
}

// Reads the "mnt_id:" line of the descriptor's fdinfo, skipping the rest of other lines: "mnt_id:
// 29" gives 29. A file that cannot be opened or lacks the line gives ENOTSUP.
std::expected<MountKey, int> mountFromFdInfo(int fd) {
  std::ifstream in("/proc/self/fdinfo/" + std::to_string(fd));
  std::string key;
  while (in >> key) {
    if (key == "mnt_id:") {
      MountKey id = 0;
      if (in >> id) return id;
      break;
    }
    std::string rest;
    std::getline(in, rest);
  }
  return std::unexpected(ENOTSUP);
}

}  // namespace

std::expected<MountKey, int> mountOf(int fd) {
  struct statx sx {};
  // An empty path with AT_EMPTY_PATH asks about the descriptor itself. An older kernel may succeed
  // without filling in the mount ID, hence the mask test.
  if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &sx) == 0 &&
      (sx.stx_mask & STATX_MNT_ID)) {
    return static_cast<MountKey>(sx.stx_mnt_id);
  }
  return mountFromFdInfo(fd);
}

int openDirBeneath(int dirFd, const std::string& name, Mounts mounts) {
  if (!isOneElement(name)) {
    errno = EINVAL;
    return -1;
  }
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  if (mounts == Mounts::Cross) return ::openat(dirFd, name.c_str(), kFlags);
  int fd = openat2Beneath(dirFd, name.c_str(), kFlags);
  // Any other error is the kernel's answer, such as ELOOP for a link or EXDEV for a mount, and is
  // passed on without a second try.
  if (fd >= 0 || errno != ENOSYS) return fd;
  return openCheckedChild(dirFd, name, kFlags);
}

int openBeneath(int rootFd, std::string_view rel, int flags) {
  if (!isBeneathPath(rel)) {
    errno = EINVAL;
    return -1;
  }
  // The kernel answers an empty path with ENOENT, so the folder itself is asked for as ".".
  std::string at = rel.empty() ? "." : std::string(rel);
  int fd = openat2Beneath(rootFd, at.c_str(), flags | O_NOFOLLOW);
  if (fd >= 0 || errno != ENOSYS) return fd;
  return openCheckedPath(rootFd, rel, flags);
}

int openFolderNoLinks(const std::string& path) {
  if (!checkedWalkOnly.load(std::memory_order_relaxed) &&
      !noOpenat2.load(std::memory_order_relaxed)) {
    struct open_how how {};
    how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    // Links alone are barred: RESOLVE_BENEATH would refuse an absolute path, and mounts on the way
    // may be crossed.
    how.resolve = RESOLVE_NO_SYMLINKS;
    long fd = ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return static_cast<int>(fd);
    noOpenat2 = true;
  }
  return openFolderStepwise(path);
}

namespace {

// Every mount point of the table, in its order.
std::vector<std::string> mountPoints() {
  std::vector<std::string> out;
  for (Mount& m : readMountTable()) out.push_back(std::move(m.target));
  return out;
}

}  // namespace

std::vector<std::string> mountsBelow(const std::string& dir) {
  std::vector<std::string> out;
  for (std::string& point : mountPoints()) {
    if (isAtOrBelow(point, dir)) out.push_back(std::move(point));
  }
  return out;
}

std::string mountPointOf(const std::string& realPath) {
  std::string best = "/";
  for (std::string& point : mountPoints()) {
    // The longest match is the deepest: for "/mnt/a/x", "/mnt" replaces "/" and "/mnt/a" replaces
    // "/mnt", in whatever order the table lists them.
    if (point.size() > best.size() && isAtOrBelow(realPath, point)) best = std::move(point);
  }
  return best;
}

bool seesBindMounts() {
  return true;
}

void forceCheckedWalk(bool on) {
  // Leaves noOpenat2 alone, so switching this off brings openat2 back only where the kernel has
  // not already refused it.
  checkedWalkOnly = on;
}

}  // namespace kelvo::base
