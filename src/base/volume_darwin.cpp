#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/volume.h"

namespace kelvo::base {

bool keepsExactTimes(int fd) {
#ifdef __APPLE__
  struct statfs fs {};
  return ::fstatfs(fd, &fs) == 0 && std::strcmp(fs.f_fstypename, "apfs") == 0;
#else
  (void)fd;
  return false;
#endif
}

bool keepsPermissions(int fd) {
#ifdef __APPLE__
  struct statfs fs {};
  if (::fstatfs(fd, &fs) != 0) return false;
  return std::strcmp(fs.f_fstypename, "apfs") == 0 || std::strcmp(fs.f_fstypename, "hfs") == 0;
#else
  (void)fd;
  return false;
#endif
}

Error flushFileSystem(int fd, const std::string& shown) {
  ::sync();
#ifdef F_FULLFSYNC
  // sync only schedules the writes; this waits for them and for the drive's own cache.
  if (::fcntl(fd, F_FULLFSYNC) != 0 && errno != ENOTSUP) {
    return errnoError("fullfsync", shown, errno);
  }
#else
  if (::fsync(fd) != 0 && errno != EINVAL) return errnoError("fsync", shown, errno);
#endif
  return {};
}

int openUnnamed(int, mode_t) {
  errno = EOPNOTSUPP;
  return -1;
}

Error linkUnnamed(int, int, const std::string&, const std::string& shown) {
  return errnoError("link", shown, EOPNOTSUPP);
}

}  // namespace kelvo::base
