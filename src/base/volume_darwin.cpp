#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#ifdef __APPLE__
#include <sys/mount.h>
#else
#include <sys/vfs.h>
#endif

#include "base/volume.h"

namespace kelvo::base {

namespace {

// The file system's type by the name macOS gives it. Where this layer is built on Linux for its
// tests, Linux's own file systems stand in for APFS.
std::string typeName(int fd) {
  struct statfs fs {};
  if (::fstatfs(fd, &fs) != 0) return "";
#ifdef __APPLE__
  return fs.f_fstypename;
#else
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53:      // ext4
    case 0x01021994:  // tmpfs
    case 0x58465342:  // xfs
    case 0x9123683E:  // btrfs
      return "apfs";
    default:
      return "other";
  }
#endif
}

}  // namespace

bool keepsExactTimes(int fd) {
  return typeName(fd) == "apfs";
}

bool foldsCase(int fd) {
#ifdef _PC_CASE_SENSITIVE
  return ::fpathconf(fd, _PC_CASE_SENSITIVE) == 0;
#else
  (void)fd;  // a build of this layer on another system, for its tests
  return false;
#endif
}

std::string forbiddenInNames(int fd) {
  std::string type = typeName(fd);
  if (type != "msdos" && type != "exfat") return "";
  std::string chars = "\"*:<>?\\|";
  for (char c = 1; c < 0x20; ++c) chars.push_back(c);
  return chars;
}

// macOS's own formats take only UTF-8 too, but its files' names all are: only the formats of
// other systems need saying.
bool namesMustBeUtf8(int fd) {
  std::string type = typeName(fd);
  return type == "msdos" || type == "exfat" || type == "ntfs" || type == "smbfs";
}

bool keepsPermissions(int fd) {
  std::string type = typeName(fd);
  return type == "apfs" || type == "hfs";
}

bool sharedWithOtherHosts(int fd) {
  std::string type = typeName(fd);
  return type == "nfs" || type == "smbfs" || type == "afpfs" || type == "webdav" ||
         type == "cifs" || type.starts_with("macfuse") || type.starts_with("osxfuse");
}

Error flushFileSystem(int fd, const std::string& shown) {
  ::sync();
#ifdef F_FULLFSYNC
  // sync only schedules the writes; this waits for them and for the drive's own cache.
  if (::fcntl(fd, F_FULLFSYNC) != 0 && errno != ENOTSUP) {
    return errnoError(Op::Sync, shown, errno);
  }
#else
  if (::fsync(fd) != 0 && errno != EINVAL) return errnoError(Op::Sync, shown, errno);
#endif
  return {};
}

void startWriteBack(int) {}  // the system has no such request; the flush does all

int openUnnamed(int, mode_t) {
  errno = EOPNOTSUPP;
  return -1;
}

Error linkUnnamed(int, int, const std::string&, const std::string& shown) {
  return errnoError(Op::Link, shown, EOPNOTSUPP);
}

}  // namespace kelvo::base
