// The macOS Trash: ".Trash" in the home folder; an item on another volume goes to that volume's
// own Trash, "/Volumes/X/.Trashes/$uid", as the Finder does.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/fd.h"
#include "base/fs.h"
#include "base/locations.h"
#include "base/path.h"
#include "trash/trash.h"
#include "trash/trash_internal.h"

namespace kelvo::trash {

using base::Error;

namespace {

// .Trashes as the system makes it: everyone may add a folder of their own, nobody may list it or
// remove another's.
constexpr mode_t kTrashesMode = 01333;

// The volume's .Trashes, made when missing; usable when it is a real sticky folder.
Error sharedTrashes(int topFd, const std::string& shown) {
  if (::mkdirat(topFd, ".Trashes", 0700) == 0) ::fchmodat(topFd, ".Trashes", kTrashesMode, 0);
  struct stat st {};
  if (::fstatat(topFd, ".Trashes", &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return base::errnoError(base::Op::Stat, shown, errno);
  }
  if (!S_ISDIR(st.st_mode)) return Error::make(ErrorKind::NotFolder, {shown});
  if (!(st.st_mode & S_ISVTX)) return Error::make(ErrorKind::NoStickyBit, {shown});
  return {};
}

// $uid in .Trashes, made 0700 when missing; usable when it is a real folder of this user that
// nobody else may enter.
Error ownTrash(int topFd, const std::string& uid, const std::string& shown) {
  base::Fd fd(::openat(topFd, ".Trashes", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return base::errnoError(base::Op::Open, shown, errno);
  Error err;
  struct stat st {};
  if (::mkdirat(fd.get(), uid.c_str(), 0700) != 0 && errno != EEXIST) {
    err = base::errnoError(base::Op::MakeFolder, shown, errno);
  } else if (::fstatat(fd.get(), uid.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    err = base::errnoError(base::Op::Stat, shown, errno);
  } else if (!S_ISDIR(st.st_mode)) {
    err = Error::make(ErrorKind::NotFolder, {shown});
  } else if (st.st_uid != ::geteuid()) {
    err = Error::make(ErrorKind::NotOwned, {shown});
  } else if (st.st_mode & 077) {
    err = Error::make(ErrorKind::OpenToOthers, {shown});
  }
  return err;
}

}  // namespace

std::expected<Place, Error> homePlace() {
  auto home = base::homeDir();
  if (!home) return std::unexpected(home.error());
  std::string dir = base::path::join(*home, ".Trash");
  if (Error e = base::mkdirAll(dir, 0700)) return std::unexpected(e);
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) {
    return std::unexpected(base::errnoError(base::Op::Stat, dir, errno));
  }
  if (!S_ISDIR(st.st_mode)) return std::unexpected(base::errnoError(base::Op::Open, dir, ENOTDIR));
  auto held = openTrashFolder(dir);
  if (!held) return std::unexpected(held.error());
  return Place{dir, dir, "", "", std::move(*held), {}};
}

std::expected<Place, Error> drivePlace(const std::string& topdir) {
  base::Fd topFd(::open(topdir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!topFd) return std::unexpected(base::errnoError(base::Op::Open, topdir, errno));
  std::string trashes = base::path::join(topdir, ".Trashes");
  std::string uid = std::to_string(::geteuid());
  std::string own = base::path::join(trashes, uid);
  Error err = sharedTrashes(topFd.get(), trashes);
  if (!err) err = ownTrash(topFd.get(), uid, own);
  if (err) return std::unexpected(err);
  auto held = openTrashFolder(own);
  if (!held) return std::unexpected(held.error());
  return Place{own, own, "", topdir, std::move(*held), {}};
}

bool isDriveTrashName(const std::string& name) {
  return name == ".Trashes";
}

std::expected<Slot, Error> reserveSlot(const Place& place, const Item& item) {
  auto dst = uniqueName(place.filesFd.get(), place.files, base::path::base(item.path));
  if (!dst) return std::unexpected(dst.error());
  return Slot{*dst, "", base::path::base(*dst)};
}

}  // namespace kelvo::trash
