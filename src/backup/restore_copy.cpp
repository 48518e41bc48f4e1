// Restoring one entry: copied with the mirror's own machinery into a hidden folder beside its
// target, then renamed into a free name there. Nothing half restored ever stands under a real
// name, and nothing that stands at the target is written over.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "backup/history.h"
#include "backup/internal.h"
#include "backup/restore.h"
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
    return std::unexpected(Error::make(base::path::join(fromDir, name) + "：不是普通文件"));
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

// Copies `from` (with status `st`) to `into/name`, a place nothing stands at.
MirrorResult copyInto(const std::string& from, const struct stat& st, const std::string& into,
                      const std::string& name, const Options& o) {
  Options copy;
  copy.Progress = o.Progress;
  copy.Cancel = o.Cancel;
  copy.Threads = o.Threads;
  if (!S_ISDIR(st.st_mode)) {
    auto plan = onePlan(base::path::parent(from), base::path::base(from), st, into);
    if (!plan) return {{}, plan.error()};
    return Apply(*plan, copy);
  }
  copy.Src = from;
  copy.Dst = base::path::join(into, name);
  MirrorResult r = Mirror(copy);
  // A run leaves its destination folder's own bits and time alone; a restored folder takes its.
  const struct timespec times[2] = {base::mtimeOf(st), base::mtimeOf(st)};
  ::chmod(copy.Dst.c_str(), st.st_mode & 07777);
  ::utimensat(AT_FDCWD, copy.Dst.c_str(), times, AT_SYMLINK_NOFOLLOW);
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
  return std::unexpected(Error::make(base::path::join(targetDir, name) + "：没有空闲的名字"));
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

// Where the entry goes back to: the folder asked for, else the one it came from.
std::expected<std::string, Error> targetFolder(const RestoreRequest& req, const std::string& rel) {
  if (!req.To.empty()) return base::path::abs(req.To);
  std::string origin = OriginOf(req.Dst);
  if (origin.empty()) {
    return std::unexpected(Error::make("不知道备份原来的位置，请选择恢复到哪个文件夹"));
  }
  if (std::string link = linkOnTheWay(origin, base::path::relParent(rel)); !link.empty()) {
    return std::unexpected(
        Error::make(link + " 现在是符号链接，不会经由它恢复，请选择恢复到哪个文件夹"));
  }
  return base::path::join(origin, base::path::parent(rel));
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
  auto dst = base::path::abs(req.Dst);
  if (dst && (*target == *dst || base::path::isInside(*target, *dst))) {
    return {{}, {}, Error::make("不能恢复到备份目录之中")};
  }
  if (Error e = base::mkdirAll(*target, 0755)) return {{}, {}, e};
  std::string tmp = base::path::join(*target, base::tempName());
  if (::mkdir(tmp.c_str(), 0700) != 0) return {{}, {}, base::errnoError("mkdir", tmp, errno)};
  std::string name = base::path::base(rel);
  MirrorResult copied = copyInto(from, st, tmp, name, o);
  RestoreResult out{"", copied.stats, copied.err};
  if (!out.err && copied.stats.Failed > 0) out.err = Error::make(copied.stats.Errors.front());
  if (!out.err) {
    int tmpFd = ::open(tmp.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int targetFd = ::open(target->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::time_t when = req.Version.empty() ? std::time(nullptr) : *runTime(req.Version);
    auto placed = placeRestored(tmpFd, name, targetFd, *target, base::localTime(when, "%Y-%m-%d"));
    if (placed)
      out.RestoredTo = *placed;
    else
      out.err = placed.error();
    ::close(tmpFd);
    ::close(targetFd);
  }
  base::removeAll(tmp);
  return out;
}

}  // namespace kelvo::backup
