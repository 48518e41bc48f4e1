// Which Trash an item goes to, and which items must not go to any.
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

#include "base/confined.h"
#include "base/locations.h"
#include "base/path.h"
#include "trash/trash_internal.h"

namespace kelvo::trash {

using base::Error;

namespace {

std::expected<std::string, Error> realPath(const std::string& p) {
  char buf[PATH_MAX];
  if (!::realpath(p.c_str(), buf)) {
    return std::unexpected(base::errnoError(base::Op::Resolve, p, errno));
  }
  return std::string(buf);
}

bool sameEntry(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool atOrInside(const std::string& inner, const std::string& outer) {
  return inner == outer || base::path::isInside(inner, outer);
}

Error refuse(ErrorKind why, std::vector<std::string> fields = {}) {
  return Error::wrap(why, std::move(fields), ErrRefused);
}

// A folder that is the root of a mounted file system (a whole drive), bind mounts included.
bool isMountPoint(const Item& item) {
  if (!S_ISDIR(item.st.st_mode)) return false;
  if (item.physical == "/") return true;
#ifdef STATX_ATTR_MOUNT_ROOT
  struct statx sx {};
  if (::statx(AT_FDCWD, item.physical.c_str(), AT_SYMLINK_NOFOLLOW, 0, &sx) == 0 &&
      (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) &&
      (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT)) {
    return true;
  }
#endif
  struct stat up {};
  return ::stat(base::path::parent(item.physical).c_str(), &up) == 0 &&
         (up.st_dev != item.st.st_dev || sameEntry(up, item.st));
}

// Whether the item lies in a Trash folder: the user's own, or one at the top of its drive.
bool inATrash(const Item& item, const std::string& homeTrash) {
  if (atOrInside(item.physical, homeTrash)) return true;
  std::string top = topDirOf(base::path::parent(item.physical), item.st.st_dev);
  if (!base::path::isInside(item.physical, top)) return false;
  std::string rel = item.physical.substr(base::path::relStart(top));
  return isDriveTrashName(std::string(rel.substr(0, rel.find('/'))));
}

// The Trash folder `p` without links, as far as it exists.
std::string physicalTrash(const std::string& p) {
  auto real = realPath(p);
  return real ? *real : p;
}

// The device of `p`, or of the nearest folder above it that exists.
dev_t deviceOf(std::string p) {
  struct stat st {};
  while (::stat(p.c_str(), &st) != 0 && p != "/") p = base::path::parent(p);
  return st.st_dev;
}

// Removing the item needs write and search rights on its folder and a writable file system;
// without them a copy would only fill the Trash with what can never leave its place.
Error removable(const Item& item) {
  std::string parent = base::path::parent(item.physical);
  struct statvfs vfs {};
  if (::statvfs(parent.c_str(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY)) {
    return refuse(ErrorKind::ReadOnlyDrive, {item.path});
  }
  if (::faccessat(AT_FDCWD, parent.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    return base::errnoError(base::Op::Rename, item.path, errno);
  }
  return {};
}

}  // namespace

std::expected<Item, Error> resolveItem(const std::string& path) {
  // "." and ".." name a folder only through where the user stands: as with rm, never taken.
  std::string given = path;
  while (given.size() > 1 && given.back() == '/') given.pop_back();
  std::string last = given.substr(given.rfind('/') + 1);
  if (given.empty() || last == "." || last == "..") {
    return std::unexpected(refuse(ErrorKind::NotAnItem, {path}));
  }
  Item item;
  auto abs = base::path::abs(path);
  if (!abs) return std::unexpected(abs.error());
  item.path = *abs;
  std::string name = base::path::base(item.path);
  if (item.path == "/") return std::unexpected(refuse(ErrorKind::RootFolder));
  // A path that is not there fails as the move's rename would.
  char real[PATH_MAX];
  if (!::realpath(base::path::parent(item.path).c_str(), real)) {
    return std::unexpected(base::errnoError(base::Op::Rename, item.path, errno));
  }
  item.physical = base::path::join(real, name);
  if (::lstat(item.physical.c_str(), &item.st) != 0) {
    return std::unexpected(base::errnoError(base::Op::Rename, item.path, errno));
  }
  return item;
}

std::string topDirOf(const std::string& dir, dev_t dev) {
  std::string top = dir;
  while (top != "/") {
    std::string up = base::path::parent(top);
    struct stat st {};
    if (::stat(up.c_str(), &st) != 0 || st.st_dev != dev) break;
    top = up;
  }
  return top;
}

Error refusal(const Item& item, const Place& home) {
  if (auto homeDir = base::homeDir()) {
    struct stat h {};
    if (::stat(homeDir->c_str(), &h) == 0 && sameEntry(h, item.st)) {
      return refuse(ErrorKind::HomeFolder, {item.path});
    }
  }
  std::string trash = physicalTrash(home.root);
  if (base::path::isInside(trash, item.physical)) {
    return refuse(ErrorKind::HoldsTrash, {item.path});
  }
  if (inATrash(item, trash)) return refuse(ErrorKind::AlreadyInTrash, {item.path});
  if (isMountPoint(item)) {
    return refuse(ErrorKind::MountPoint, {item.path});
  }
  // A mount inside would go along with a rename, and emptying the Trash would then reach
  // whatever it shows; a copy would take its files and then remove them at their real place.
  if (S_ISDIR(item.st.st_mode)) {
    for (const std::string& inner : base::mountsBelow(item.physical)) {
      if (inner != item.physical) {
        return refuse(ErrorKind::HoldsMount, {item.path, inner});
      }
    }
  }
  return removable(item);
}

std::expected<Place, Error> placeFor(const Item& item, Place home) {
  if (deviceOf(home.root) == item.st.st_dev) return home;
  std::string top = topDirOf(base::path::parent(item.physical), item.st.st_dev);
  auto drive = drivePlace(top);
  if (!drive) return home;
  if (atOrInside(physicalTrash(drive->root), item.physical)) {
    return std::unexpected(refuse(ErrorKind::HoldsTrash, {item.path}));
  }
  return drive;
}

}  // namespace kelvo::trash
