// The freedesktop.org Trash: the item goes to files/NAME and info/NAME.trashinfo records where it
// came from, so that the desktop's file manager can put it back. Items on another drive go to that
// drive's own Trash at its top folder, $topdir/.Trash/$uid or $topdir/.Trash-$uid.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <tuple>

#include "base/confined.h"
#include "base/fd.h"
#include "base/format.h"
#include "base/fs.h"
#include "base/locations.h"
#include "base/path.h"
#include "base/volume.h"
#include "trash/trash.h"
#include "trash/trash_internal.h"

namespace kelvo::trash {

using base::Error;

namespace {

Place placeAt(const std::string& root, const std::string& topdir) {
  return {root, base::path::join(root, "files"), base::path::join(root, "info"), topdir, {}, {}};
}

// files/ and info/ of the Trash folder `p`, held open as `rootFd` once it passed its checks:
// made 0700 where missing, never a link. Either may be a mount of its own (a Trash given a
// file system, or a quota, of its own) and is entered all the same.
std::expected<Place, Error> withSubfolders(Place p, int rootFd) {
  for (auto [name, shown, held] :
       {std::tuple{"files", &p.files, &p.filesFd}, std::tuple{"info", &p.info, &p.infoFd}}) {
    if (::mkdirat(rootFd, name, 0700) != 0 && errno != EEXIST) {
      return std::unexpected(base::errnoError(base::Op::MakeFolder, *shown, errno));
    }
    held->reset(base::openDirBeneath(rootFd, name, base::Mounts::Cross));
    if (!*held) {
      int e = errno == ELOOP ? ENOTDIR : errno;
      return std::unexpected(base::errnoError(base::Op::Open, *shown, e));
    }
  }
  return p;
}

// The folder `name` of the open folder `dirFd`, created 0700 when missing and held open;
// usable when it is a real folder of this user that nobody else may enter. On a drive that keeps
// no permissions (FAT, exFAT: every entry shows the bits of its mount options), no folder can be
// closed to others, so owning it is what counts.
std::expected<base::Fd, Error> ownPrivateFolder(int dirFd, const std::string& name,
                                                const std::string& shown) {
  if (::mkdirat(dirFd, name.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected(base::errnoError(base::Op::MakeFolder, shown, errno));
  }
  base::Fd fd(base::openDirBeneath(dirFd, name));
  if (!fd && (errno == ELOOP || errno == ENOTDIR)) {
    return std::unexpected(Error::make(ErrorKind::NotFolder, {shown}));
  }
  if (!fd) return std::unexpected(base::errnoError(base::Op::Open, shown, errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    return std::unexpected(base::errnoError(base::Op::Stat, shown, errno));
  }
  if (st.st_uid != ::geteuid()) return std::unexpected(Error::make(ErrorKind::NotOwned, {shown}));
  if ((st.st_mode & 077) && base::keepsPermissions(dirFd)) {
    return std::unexpected(Error::make(ErrorKind::OpenToOthers, {shown}));
  }
  return fd;
}

// $topdir/.Trash/$uid, when an administrator made $topdir/.Trash a sticky folder for everyone.
std::expected<Place, Error> sharedTrash(int topFd, const std::string& topdir,
                                        const std::string& uid) {
  std::string shared = base::path::join(topdir, ".Trash");
  base::Fd fd(::openat(topFd, ".Trash", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return std::unexpected(base::errnoError(base::Op::Open, shared, errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    return std::unexpected(base::errnoError(base::Op::Stat, shared, errno));
  }
  if (!(st.st_mode & S_ISVTX))
    return std::unexpected(Error::make(ErrorKind::NoStickyBit, {shared}));
  std::string root = base::path::join(shared, uid);
  auto own = ownPrivateFolder(fd.get(), uid, root);
  if (!own) return std::unexpected(own.error());
  return withSubfolders(placeAt(root, topdir), own->get());
}

std::string deletionDate() {
  return base::localTime(std::time(nullptr), "%Y-%m-%dT%H:%M:%S");
}

// Writes the info file `name` of the open folder `infoFd` (at `infoPath`), created exclusively
// so that it reserves the name; false when the name was taken meanwhile.
std::expected<bool, Error> reserve(int infoFd, const std::string& name, const std::string& infoPath,
                                   const std::string& original) {
  base::Fd fd(
      ::openat(infoFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd && errno == EEXIST) return false;
  if (!fd) return std::unexpected(base::errnoError(base::Op::Open, infoPath, errno));
  std::string text =
      "[Trash Info]\nPath=" + encodePath(original) + "\nDeletionDate=" + deletionDate() + "\n";
  bool ok = ::write(fd.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
  int e = errno;
  fd.reset();
  if (!ok) {
    ::unlinkat(infoFd, name.c_str(), 0);
    return std::unexpected(base::errnoError(base::Op::Write, infoPath, e));
  }
  return true;
}

}  // namespace

std::expected<Place, Error> homePlace() {
  std::string root;
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) {
    root = base::path::join(data, "Trash");
  } else {
    auto home = base::homeDir();
    if (!home) return std::unexpected(home.error());
    root = base::path::join(*home, ".local/share/Trash");
  }
  if (Error e = base::mkdirAll(root, 0700)) return std::unexpected(e);
  auto held = openTrashFolder(root);
  if (!held) return std::unexpected(held.error());
  return withSubfolders(placeAt(root, ""), held->get());
}

std::expected<Place, Error> drivePlace(const std::string& topdir) {
  base::Fd topFd(::open(topdir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!topFd) return std::unexpected(base::errnoError(base::Op::Open, topdir, errno));
  std::string uid = std::to_string(::geteuid());
  auto shared = sharedTrash(topFd.get(), topdir, uid);
  if (shared) return shared;
  std::string name = ".Trash-" + uid, root = base::path::join(topdir, name);
  auto own = ownPrivateFolder(topFd.get(), name, root);
  if (!own) return std::unexpected(own.error());
  return withSubfolders(placeAt(root, topdir), own->get());
}

bool isDriveTrashName(const std::string& name) {
  return name == ".Trash" || name.starts_with(".Trash-");
}

std::expected<Slot, Error> reserveSlot(const Place& place, const Item& item) {
  // A drive's Trash records the path below its top folder, so that the drive may be mounted
  // elsewhere later; the user's Trash records the whole path.
  std::string original =
      place.topdir.empty() ? item.path : item.physical.substr(base::path::relStart(place.topdir));
  auto infoName = [](const std::string& name) { return name + ".trashinfo"; };
  auto infoTaken = [&](const std::string& name) {
    struct stat st {};
    return ::fstatat(place.infoFd.get(), infoName(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ||
           errno != ENOENT;
  };
  std::string name = base::path::base(item.path);
  for (int tries = 0; tries < kMaxCandidates; ++tries) {
    auto dst = uniqueName(place.filesFd.get(), place.files, name, infoTaken);
    if (!dst) return std::unexpected(dst.error());
    std::string taken = base::path::base(*dst);
    std::string infoPath = place.info + "/" + infoName(taken);
    auto reserved = reserve(place.infoFd.get(), infoName(taken), infoPath, original);
    if (!reserved) return std::unexpected(reserved.error());
    if (*reserved) return Slot{*dst, infoPath, taken};
  }
  return std::unexpected(Error::make(ErrorKind::NoFreeNameIn, {place.files}));
}

}  // namespace kelvo::trash
