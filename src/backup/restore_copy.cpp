// Restoring one entry: copied with the mirror's own machinery into a hidden folder beside its
// target, then renamed into a free name there. Nothing half restored ever stands under a real
// name, and nothing that stands at the target is written over.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "backup/history.h"
#include "backup/internal.h"
#include "backup/restore.h"
#include "base/confined.h"
#include "base/format.h"
#include "base/fs.h"
#include "base/path.h"
#include "base/remove.h"

namespace kelvo::backup {

using base::Error;

namespace {

// A plan of one step that copies the file or link `name` of `fromDir` into `toDir`.
std::expected<Plan, Error> onePlan(const std::string& fromDir, const std::string& name,
                                   const struct stat& st, const std::string& toDir) {
  if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
    return std::unexpected(Error::make(base::path::join(fromDir, name) + ": 不是普通文件"));
  }
  Plan p;
  p.Src = fromDir;
  p.Dst = toDir;
  Step s;
  s.rel = p.keep(name);
  s.action = S_ISLNK(st.st_mode) ? Action::MakeLink : Action::CopyNew;
  s.mode = st.st_mode;
  s.size = st.st_size;
  s.mtimeSec = base::mtimeOf(st).tv_sec;
  s.mtimeNsec = static_cast<int32_t>(base::mtimeOf(st).tv_nsec);
  p.Steps.push_back(s);
  p.FilesToAct = 1;
  p.BytesToCopy = S_ISREG(st.st_mode) ? st.st_size : 0;
  return p;
}

// Copies `from` (with status `st`) to the entry `name` of the open folder `intoFd` (shown as
// `into`), where nothing stands.
MirrorResult copyInto(const std::string& from, const struct stat& st, int intoFd,
                      const std::string& into, const std::string& name, const Options& o) {
  Options copy;
  copy.Progress = o.Progress;
  copy.Cancel = o.Cancel;
  copy.Threads = o.Threads;
  copy.HistoryAtTop = false;
  if (!S_ISDIR(st.st_mode)) {
    auto plan = onePlan(base::path::parent(from), base::path::base(from), st, into);
    if (!plan) return {{}, plan.error()};
    copy.DstFd = intoFd;
    return Apply(*plan, copy);
  }
  copy.Src = from;
  copy.Dst = base::path::join(into, name);
  if (::mkdirat(intoFd, name.c_str(), 0700) != 0) {
    return {{}, base::errnoError("mkdir", copy.Dst, errno)};
  }
  copy.DstFd = base::openDirBeneath(intoFd, name);
  if (copy.DstFd < 0) return {{}, base::errnoError("open", copy.Dst, errno)};
  MirrorResult r = Mirror(copy);
  // A run leaves its destination folder's own bits and time alone; a restored folder takes its.
  const struct timespec times[2] = {base::mtimeOf(st), base::mtimeOf(st)};
  ::fchmod(copy.DstFd, st.st_mode & 07777);
  ::futimens(copy.DstFd, times);
  ::close(copy.DstFd);
  return r;
}

// Moves the restored entry out of the hidden folder under the first free name of "NAME",
// "NAME（恢复 DATE）", "NAME（恢复 DATE 2）", ...
std::expected<std::string, Error> placeRestored(int tmpFd, const std::string& name, int targetFd,
                                                const std::string& targetDir,
                                                const std::string& date) {
  for (int n = 0; n < 1000; ++n) {
    std::string candidate = n == 0   ? name
                            : n == 1 ? name + "（恢复 " + date + "）"
                                     : name + "（恢复 " + date + " " + std::to_string(n) + "）";
    std::string shown = base::path::join(targetDir, candidate);
    Error err = base::renameNoReplace(tmpFd, name, targetFd, candidate, shown);
    if (!err) return shown;
    if (err.code() != EEXIST && err.code() != ENOTEMPTY) return std::unexpected(err);
  }
  return std::unexpected(Error::make(base::path::join(targetDir, name) + ": 没有空闲的名字"));
}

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

// Whether the drive that held the source is there: the source's mount point still a mount of
// the same file system. Without it the original place is an empty mount folder on the system
// disk, where a restore would be hidden once the drive comes back.
Error originDriveThere(const Origin& origin) {
  if (origin.mount.empty() || origin.mount == "/") return {};
  Error absent = Error::make("原位置所在的磁盘未连接：" + origin.mount);
  int fd = ::open(origin.mount.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return absent;
  struct statvfs vfs {};
  bool mounted = base::isMountRoot(fd) && ::fstatvfs(fd, &vfs) == 0;
  ::close(fd);
  if (!mounted) return absent;
  if (origin.fsid != 0 && vfs.f_fsid != 0 && vfs.f_fsid != origin.fsid) return absent;
  return {};
}

// Whether the open folder `fd` lies in the backup `dst`, its history included: told by identity,
// climbing from the folder itself, so that no spelling (a link, a bind mount, "..") hides it.
// Takes over `fd`.
bool insideBackup(int fd, const std::string& dst) {
  struct stat backup {};
  bool inside = false;
  if (::stat(dst.c_str(), &backup) != 0) {
    ::close(fd);
    return false;
  }
  for (;;) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) break;
    if (base::DirId::of(st) == base::DirId::of(backup)) {
      inside = true;
      break;
    }
    int up = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat upSt {};
    bool top = up < 0 || ::fstat(up, &upSt) != 0 || base::DirId::of(upSt) == base::DirId::of(st);
    ::close(fd);
    fd = up;
    if (top) break;
  }
  if (fd >= 0) ::close(fd);
  return inside;
}

// The same for a folder given by its path, which may not exist yet: its nearest folder that does.
bool insideBackup(const std::string& target, const std::string& dst) {
  for (std::string at = target;; at = base::path::parent(at)) {
    int fd = ::open(at.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) return insideBackup(fd, dst);
    if (at == "/" || at == ".") return false;
  }
}

// The folder `relDir` beneath the open folder `rootFd` (shown as `root`), made where missing,
// reached without a link and without entering another mount; or why not. A restore never goes
// through either: what lies beyond them is not the place the entry came from.
std::expected<int, Error> openTargetBeneath(int rootFd, const std::string& root,
                                            std::string_view relDir) {
  int fd = ::fcntl(rootFd, F_DUPFD_CLOEXEC, 0);
  std::string at = root;
  for (size_t i = 0; fd >= 0 && i < relDir.size();) {
    size_t j = std::min(relDir.find('/', i), relDir.size());
    std::string name(relDir.substr(i, j - i));
    i = j + 1;
    at = base::path::join(at, name);
    int next = base::openDirBeneath(fd, name);
    if (next < 0 && errno == ENOENT && ::mkdirat(fd, name.c_str(), 0755) == 0) {
      next = base::openDirBeneath(fd, name);
    }
    int e = errno;
    ::close(fd);
    fd = next;
    if (fd >= 0) continue;
    const char* pick = "，请选择恢复到哪个文件夹";
    if (e == EXDEV)
      return std::unexpected(Error::make(at + " 是另一个挂载点，不会经由它恢复" + pick));
    if (e == ELOOP || e == ENOTDIR) {
      return std::unexpected(Error::make(at + " 现在是符号链接，不会经由它恢复" + pick));
    }
    return std::unexpected(base::errnoError("open", at, e));
  }
  if (fd < 0) return std::unexpected(base::errnoError("open", root, errno));
  return fd;
}

// The folder given by its path (the user named it: made where missing, links in it followed).
std::expected<int, Error> openNamedFolder(const std::string& dir) {
  if (Error e = base::mkdirAll(dir, 0755)) return std::unexpected(e);
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(base::errnoError("open", dir, errno));
  return fd;
}

// The open folder the entry goes back into, and its path: the folder asked for, else the one it
// came from.
struct Target {
  int fd = -1;
  std::string shown;
};

std::expected<Target, Error> targetFolder(const RestoreRequest& req, const std::string& rel) {
  const Error inside = Error::make("不能恢复到备份目录之中");
  if (!req.To.empty()) {
    auto to = base::path::abs(req.To);
    if (!to) return std::unexpected(to.error());
    if (insideBackup(*to, req.Dst)) return std::unexpected(inside);
    auto fd = openNamedFolder(*to);
    if (!fd) return std::unexpected(fd.error());
    return Target{*fd, *to};
  }
  Origin origin = originOf(req.Dst);
  if (origin.path.empty()) {
    return std::unexpected(Error::make("不知道备份原来的位置，请选择恢复到哪个文件夹"));
  }
  if (Error e = originDriveThere(origin)) return std::unexpected(e);
  if (insideBackup(origin.path, req.Dst)) return std::unexpected(inside);
  auto top = openNamedFolder(origin.path);
  if (!top) return std::unexpected(top.error());
  auto fd = openTargetBeneath(*top, origin.path, base::path::relParent(rel));
  ::close(*top);
  if (!fd) return std::unexpected(fd.error());
  if (insideBackup(::fcntl(*fd, F_DUPFD_CLOEXEC, 0), req.Dst)) {
    ::close(*fd);
    return std::unexpected(inside);
  }
  return Target{*fd, base::path::join(origin.path, base::path::parent(rel))};
}

// Restores `from` (with status `st`) into the open folder `targetFd`: copied into a hidden
// folder there, then moved out under a free name.
RestoreResult restoreInto(const RestoreRequest& req, const std::string& from, const struct stat& st,
                          int targetFd, const std::string& target, const Options& o) {
  const std::string tmp = base::tempName(), tmpShown = base::path::join(target, tmp);
  if (::mkdirat(targetFd, tmp.c_str(), 0700) != 0) {
    return {{}, {}, base::errnoError("mkdir", tmpShown, errno)};
  }
  int tmpFd = base::openDirBeneath(targetFd, tmp);
  if (tmpFd < 0) return {{}, {}, base::errnoError("open", tmpShown, errno)};
  std::string name = base::path::base(from);
  MirrorResult copied = copyInto(from, st, tmpFd, tmpShown, name, o);
  RestoreResult out{"", copied.stats, copied.err};
  if (!out.err && copied.stats.Failed > 0) out.err = Error::make(copied.stats.Errors.front());
  if (!out.err) {
    std::time_t when = req.Version.empty() ? std::time(nullptr) : *runTime(req.Version);
    auto placed = placeRestored(tmpFd, name, targetFd, target, base::localTime(when, "%Y-%m-%d"));
    if (placed)
      out.RestoredTo = *placed;
    else
      out.err = placed.error();
  }
  ::close(tmpFd);
  base::removeAllAt(targetFd, tmp, tmpShown);
  return out;
}

}  // namespace

RestoreResult Restore(const RestoreRequest& req, const Options& o) {
  auto root = versionRoot(req.Dst, req.Version);
  if (!root) return {{}, {}, root.error()};
  auto checked = checkedRel(req.Rel);
  if (!checked) return {{}, {}, checked.error()};
  const std::string& rel = *checked;
  std::string from = base::path::join(*root, rel);
  struct stat st {};
  // What lies beyond a link of the backup is no part of it.
  if (!linkOnTheWay(*root, base::path::relParent(rel)).empty() || ::lstat(from.c_str(), &st) != 0) {
    return {{}, {}, Error::make("备份中没有 " + rel)};
  }
  auto target = targetFolder(req, rel);
  if (!target) return {{}, {}, target.error()};
  // From here on everything is written beneath the target folder as it was opened.
  RestoreResult out = restoreInto(req, from, st, target->fd, target->shown, o);
  ::close(target->fd);
  return out;
}

}  // namespace kelvo::backup
