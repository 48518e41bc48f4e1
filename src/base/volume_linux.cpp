#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "base/dir_names.h"
#include "base/fd.h"
#include "base/mount_table.h"
#include "base/volume.h"

namespace kelvo::base {

namespace {

unsigned long typeOf(int fd) {
  struct statfs fs {};
  return ::fstatfs(fd, &fs) == 0 ? static_cast<unsigned long>(fs.f_type) : 0;
}

// The file systems of Linux's own that keep nanosecond times and Unix permissions; everything
// else (FAT, exFAT, NTFS, FUSE drivers, network shares) is not trusted to.
bool isUnixNative(unsigned long type) {
  switch (type) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // xfs
    case 0x9123683E:  // btrfs
    case 0x01021994:  // tmpfs
    case 0xF2F52010:  // f2fs
    case 0x2FC12FC1:  // zfs
    case 0xCA451A4E:  // bcachefs
    case 0x794C7630:  // overlayfs
      return true;
    default:
      return false;
  }
}

}  // namespace

bool keepsExactTimes(int fd) {
  return isUnixNative(typeOf(fd));
}

namespace {

// The mount table's line for the file system of `fd`; an empty one when not found.
Mount mountLineOf(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return {};
  for (Mount& m : readMountTable()) {
    if (m.devno == st.st_dev) return std::move(m);
  }
  return {};
}

// The device mounted as the file system of `fd`; "" when not found.
std::string mountSource(int fd) {
  return mountLineOf(fd).source;
}

std::string swappedCase(std::string name) {
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    } else if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return name;
}

// FAT and exFAT by their boot sector, for drivers that mount them through FUSE ("fuseblk", whose
// type says nothing); nullopt where the device (or image) cannot be read.
std::optional<bool> fatBootSector(const std::string& device) {
  if (!device.starts_with("/")) return false;
  Fd fd(::open(device.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  char sector[90] = {};
  if (::pread(fd.get(), sector, sizeof sector, 0) != static_cast<ssize_t>(sizeof sector)) {
    return std::nullopt;
  }
  std::string_view s(sector, sizeof sector);
  return s.substr(3, 8) == "EXFAT   " || s.substr(0x36, 3) == "FAT" || s.substr(0x52, 3) == "FAT";
}

// Whether the folder `fd` finds its entries under a name spelt in another case: a read-only look
// at the first name with a letter in it, in the folder or else in the folder above on the same
// drive. The other spelling is found, though the folder holds no entry of that name. (Inode
// numbers cannot tell: a FUSE driver may number each spelling apart.) nullopt where there is no
// name to look at.
std::optional<bool> lookAtCase(int fd) {
  struct stat top {};
  if (::fstat(fd, &top) != 0) return std::nullopt;
  for (const char* where : {".", ".."}) {
    // A handle of its own: the caller's keeps its place in the folder.
    Fd dir(::openat(fd, where, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) continue;
    struct stat st {};
    std::vector<DirName> names;
    if (::fstat(dir.get(), &st) == 0 && st.st_dev == top.st_dev) {
      if (auto listed = readDirNames(dir.get())) names = std::move(*listed);
    }
    std::optional<bool> folds;
    for (const DirName& n : names) {
      std::string other = swappedCase(n.name);
      if (other == n.name) continue;
      bool listed = std::any_of(names.begin(), names.end(),
                                [&](const DirName& m) { return m.name == other; });
      struct stat found {};
      folds = !listed && ::fstatat(dir.get(), other.c_str(), &found, AT_SYMLINK_NOFOLLOW) == 0;
      break;
    }
    if (folds) return *folds;
  }
  return std::nullopt;
}

bool foldsCaseByLook(int fd) {
  return lookAtCase(fd).value_or(false);
}

constexpr unsigned long kFuse = 0x65735546;

// A FUSE driver of a local disk ("fuseblk") or of a disk's image, not of a network or a program's
// own files.
bool servesBlockDevice(int fd) {
  struct stat st {};
  std::string source = mountSource(fd);
  return source.starts_with("/") && ::stat(source.c_str(), &st) == 0 &&
         (S_ISBLK(st.st_mode) || S_ISREG(st.st_mode));
}

bool isFatFamily(int fd) {
  constexpr unsigned long kMsdos = 0x4d44, kExfat = 0x2011BAB0;
  unsigned long type = typeOf(fd);
  if (type == kMsdos || type == kExfat) return true;
  if (type != kFuse) return false;
  // A FUSE driver's type says nothing, and its device may be closed to an ordinary user; of the
  // disks it serves, the FAT family alone takes "Dir" for "dir" (NTFS through ntfs-3g does not).
  Mount m = mountLineOf(fd);
  if (m.type == "fuse.fusefat") return true;
  if (std::optional<bool> fat = fatBootSector(m.source)) return *fat;
  if (!servesBlockDevice(fd)) return false;
  // A disk this user may not read is told by how it finds names. One that holds none yet is taken
  // for FAT: its refusals cost NTFS (the other such disk) nothing, as a name held apart there is
  // read back as its own on every later run.
  return lookAtCase(fd).value_or(true);
}

}  // namespace

bool foldsCase(int fd) {
  // A share over SSH of a drive that folds case does too.
  return isFatFamily(fd) || (typeOf(fd) == kFuse && foldsCaseByLook(fd));
}

std::string forbiddenInNames(int fd) {
  if (!isFatFamily(fd)) return "";
  std::string chars = "\"*:<>?\\|";
  for (char c = 1; c < 0x20; ++c) chars.push_back(c);
  // fusefat writes no name beyond ASCII.
  if (typeOf(fd) == kFuse && mountLineOf(fd).type == "fuse.fusefat") {
    for (int c = 0x80; c <= 0xFF; ++c) chars.push_back(static_cast<char>(c));
  }
  return chars;
}

bool namesMustBeUtf8(int fd) {
  constexpr unsigned long kNtfs3 = 0x7366746e, kNtfs = 0x5346544e;
  unsigned long type = typeOf(fd);
  // A FUSE driver of a local disk is one of Windows' formats here: ntfs-3g or exFAT.
  return type == kNtfs3 || type == kNtfs || isFatFamily(fd) ||
         (type == kFuse && servesBlockDevice(fd));
}

bool sharedWithOtherHosts(int fd) {
  switch (typeOf(fd)) {
    case 0x6969:      // nfs
    case 0x517B:      // smbfs
    case 0xFF534D42:  // cifs
    case 0xFE534D42:  // smb2
    case 0x00C36400:  // ceph
    case 0x01021997:  // 9p
    case 0x6B414653:  // afs
    case 0x5346414F:  // openafs
    case 0x73757245:  // coda
    case 0x7461636F:  // ocfs2
    case 0x01161970:  // gfs2
    case 0x0BD00BD0:  // lustre
      return true;
    case kFuse:  // a local disk's driver ("fuseblk") mounts a block device
      return !servesBlockDevice(fd);
    default:
      return false;
  }
}

bool keepsPermissions(int fd) {
  constexpr unsigned long kNfs = 0x6969;
  unsigned long type = typeOf(fd);
  return isUnixNative(type) || type == kNfs;
}

Error flushFileSystem(int fd, const std::string& shown) {
  if (::syncfs(fd) != 0) return errnoError(Op::Sync, shown, errno);
  return {};
}

void startWriteBack(int fd) {
  (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

int openUnnamed(int dirFd, mode_t perm) {
  return ::openat(dirFd, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, perm);
}

Error linkUnnamed(int fd, int dirFd, const std::string& name, const std::string& shown) {
  // By the handle itself where the process may (it needs CAP_DAC_READ_SEARCH), else through
  // /proc, which costs a path lookup more.
  static std::atomic<bool> byHandle{true};
  if (byHandle.load(std::memory_order_relaxed)) {
    if (::linkat(fd, "", dirFd, name.c_str(), AT_EMPTY_PATH) == 0) return {};
    if (errno != EPERM && errno != ENOENT && errno != EINVAL) {
      return errnoError(Op::Link, shown, errno);
    }
    byHandle.store(false, std::memory_order_relaxed);
  }
  char self[64];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  if (::linkat(AT_FDCWD, self, dirFd, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
    return errnoError(Op::Link, shown, errno);
  }
  return {};
}

}  // namespace kelvo::base
