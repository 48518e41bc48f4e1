// Where a restore writes, found and opened once; see restore_target.h.
#include "backup/restore_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "backup/internal.h"
#include "base/confined.h"
#include "base/fs.h"
#include "base/path.h"

namespace kelvo::backup {

using base::Error;

// The first entry on the way down from `root` through the folders `relDir` that is a symbolic
// link, "" when there is none: a restore neither reads nor writes through one. The way ends
// where nothing stands (the folders from there on are made).
std::string linkOnTheWay(const std::string& root, std::string_view relDir) {
  std::string at = root;
  for (size_t i = 0; i < relDir.size();) {
    size_t j = relDir.find('/', i);
    if (j == std::string_view::npos) j = relDir.size();
    at += "/" + std::string(relDir.substr(i, j - i));
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0) return "";
    if (S_ISLNK(st.st_mode)) return at;
    i = j + 1;
  }
  return "";
}

namespace {

// Whether the drive that held the source is there: the source's mount point still a mount of
// the same file system. Without it the original place is an empty mount folder on the system
// disk, where a restore would be hidden once the drive comes back.
Error originDriveThere(const Origin& origin) {
  if (origin.mount.empty() || origin.mount == "/") return {};
  Error absent = Error::make(ErrorKind::OriginDriveAbsent, {origin.mount});
  base::Fd fd(::open(origin.mount.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return absent;
  struct statvfs vfs {};
  bool mounted = base::isMountRoot(fd.get()) && ::fstatvfs(fd.get(), &vfs) == 0;
  fd.reset();
  if (!mounted) return absent;
  if (origin.fsid != 0 && vfs.f_fsid != 0 && vfs.f_fsid != origin.fsid) return absent;
  return {};
}

// Whether the open folder `fd` lies in the backup `dst`, its history included: told by identity,
// climbing from the folder itself, so that no spelling (a link, a bind mount, "..") hides it.
bool insideBackup(base::Fd fd, const std::string& dst) {
  struct stat backup {};
  if (::stat(dst.c_str(), &backup) != 0) return false;
  for (;;) {
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return false;
    if (base::DirId::of(st) == base::DirId::of(backup)) return true;
    base::Fd up(::openat(fd.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat upSt {};
    bool top =
        !up || ::fstat(up.get(), &upSt) != 0 || base::DirId::of(upSt) == base::DirId::of(st);
    fd = std::move(up);
    if (top) return false;
  }
}

// The same for a folder given by its path, which may not exist yet: its nearest folder that does.
bool insideBackup(const std::string& target, const std::string& dst) {
  for (std::string at = target;; at = base::path::parent(at)) {
    base::Fd fd(::open(at.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd) return insideBackup(std::move(fd), dst);
    if (at == "/" || at == ".") return false;
  }
}

// The folder `relDir` beneath the open folder `rootFd` (shown as `root`), made where missing,
// reached without a link and without entering another mount; or why not. A restore never goes
// through either: what lies beyond them is not the place the entry came from.
std::expected<base::Fd, Error> openTargetBeneath(int rootFd, const std::string& root,
                                                 std::string_view relDir) {
  const std::vector<std::string> names = base::path::relElements(relDir);
  base::Descent way = base::descend(rootFd, names, base::MakeMissing{0755, {}});
  if (way.fd) return std::move(way.fd);
  if (way.depth == names.size()) return std::unexpected(base::errnoError(way.op, root, way.err));
  std::string at = root;
  for (size_t i = 0; i <= way.depth; ++i) at = base::path::join(at, names[i]);
  if (way.err == EXDEV) return std::unexpected(Error::make(ErrorKind::MountOnTheWay, {at}));
  if (way.err == ELOOP || way.err == ENOTDIR) {
    return std::unexpected(Error::make(ErrorKind::LinkOnTheWay, {at}));
  }
  return std::unexpected(base::errnoError(way.op, at, way.err));
}

// The original place, reached from "/" without a link at any level (the path names the place
// itself, not wherever a link put in its way since leads), its missing folders made the same way.
std::expected<base::Fd, Error> openOrigin(const std::string& origin) {
  std::string have = origin;
  base::Fd fd(base::openFolderNoLinks(have));
  while (!fd && errno == ENOENT && have != "/") {
    have = base::path::parent(have);
    fd.reset(base::openFolderNoLinks(have));
  }
  if (!fd && (errno == ELOOP || errno == ENOTDIR)) {
    return std::unexpected(Error::make(ErrorKind::OriginPathBlocked, {origin}));
  }
  if (!fd) return std::unexpected(base::errnoError(base::Op::Open, have, errno));
  std::string rest = have == origin ? "" : origin.substr(base::path::relStart(have));
  return openTargetBeneath(fd.get(), have, rest);
}

// The folder given by its path (the user named it: made where missing, links in it followed).
std::expected<base::Fd, Error> openNamedFolder(const std::string& dir) {
  if (Error e = base::mkdirAll(dir, 0755)) return std::unexpected(e);
  base::Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return std::unexpected(base::errnoError(base::Op::Open, dir, errno));
  return fd;
}

}  // namespace

std::expected<Target, Error> targetFolder(const RestoreRequest& req, const std::string& rel) {
  const Error inside = Error::make(ErrorKind::IntoBackup);
  if (!req.To.empty()) {
    auto to = base::path::abs(req.To);
    if (!to) return std::unexpected(to.error());
    if (insideBackup(*to, req.Dst)) return std::unexpected(inside);
    auto fd = openNamedFolder(*to);
    if (!fd) return std::unexpected(fd.error());
    return Target{std::move(*fd), *to};
  }
  Origin origin = originOf(req.Dst);
  if (origin.path.empty()) {
    return std::unexpected(Error::make(ErrorKind::OriginUnknown));
  }
  // What the drive says is taken only where this machine knows that place for this backup.
  origin.path = base::path::clean(origin.path);
  if (req.KnownOrigin.empty() || base::path::clean(req.KnownOrigin) != origin.path) {
    return std::unexpected(
        Error::wrap(ErrorKind::OriginUnconfirmedAt, {origin.path}, ErrOriginUnconfirmed));
  }
  if (Error e = originDriveThere(origin)) return std::unexpected(e);
  if (insideBackup(origin.path, req.Dst)) return std::unexpected(inside);
  auto top = openOrigin(origin.path);
  if (!top) return std::unexpected(top.error());
  auto fd = openTargetBeneath(top->get(), origin.path, base::path::relParent(rel));
  top->reset();
  if (!fd) return std::unexpected(fd.error());
  if (insideBackup(base::Fd(::fcntl(fd->get(), F_DUPFD_CLOEXEC, 0)), req.Dst)) {
    return std::unexpected(inside);
  }
  return Target{std::move(*fd), base::path::join(origin.path, base::path::parent(rel))};
}

}  // namespace kelvo::backup
