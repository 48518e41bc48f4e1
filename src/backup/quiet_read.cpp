#include "backup/quiet_read.h"

#include <fcntl.h>

#include <cerrno>

namespace kelvo::backup {

int openQuietly(int dirFd, const std::string& name, int flags) {
  int fd = ::openat(dirFd, name.c_str(), flags | O_NOATIME | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == EPERM) fd = ::openat(dirFd, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
  return fd;
}

void putAccessTimeBack(int fd, const struct stat& before) {
  struct stat after {};
  if (::fstat(fd, &after) != 0) return;
  if (after.st_atim.tv_sec == before.st_atim.tv_sec &&
      after.st_atim.tv_nsec == before.st_atim.tv_nsec) {
    return;
  }
  // A file written meanwhile keeps the time its writer gave it.
  if (after.st_ino != before.st_ino || after.st_size != before.st_size ||
      after.st_mtim.tv_sec != before.st_mtim.tv_sec ||
      after.st_mtim.tv_nsec != before.st_mtim.tv_nsec) {
    return;
  }
  // Both times given: exFAT's driver takes an access time alone as "now".
  const struct timespec times[2] = {before.st_atim, after.st_mtim};
  // A drive this user may not set times on keeps the time its driver set.
  (void)::futimens(fd, times);
}

}  // namespace kelvo::backup
