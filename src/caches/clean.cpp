#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/fd.h"
#include "base/path.h"
#include "base/walk.h"
#include "caches/caches.h"
#include "caches/internal.h"
#include "trash/trash.h"

namespace kelvo::caches {

using base::Error;

namespace {

int64_t freeBytes(const std::string& dir) {
  struct statvfs vfs {};
  if (::statvfs(dir.c_str(), &vfs) != 0) return 0;
  return static_cast<int64_t>(vfs.f_bfree) * static_cast<int64_t>(vfs.f_frsize);
}

// The home folder the cache was found in: its path without the row's place.
std::string homeOf(const Found& c) {
  std::string home = c.Path.substr(0, c.Path.size() - c.Row.Place.size());
  if (home.size() > 1 && home.back() == '/') home.pop_back();
  return home;
}

// Why a tool's run is no success, or none.
Error toolFailure(const ToolRun& run, const std::string& command, const CleanOptions& o) {
  if (run.cancelled) return Error::wrap(ErrorKind::Cancelled, {command}, base::cancelledError());
  if (run.err) return run.err;
  if (run.timedOut) {
    return Error::make(ErrorKind::TimedOut, {command, std::to_string(o.Timeout.count())});
  }
  if (run.signal) {
    return Error::make(ErrorKind::Signalled, {command, std::to_string(run.signal)});
  }
  if (run.status != 0) {
    return Error::make(ErrorKind::Failed, {command, std::to_string(run.status)});
  }
  return {};
}

void cleanWithTool(const Found& c, const CleanOptions& o, Cleaned& r) {
  ToolRun run = runTool(c.ToolPath, c.Row.Cleaner, toolEnv(c.Row, homeOf(c)), o.Timeout, o.Cancel,
                        o.OnOutput);
  r.ExitStatus = run.status;
  r.TimedOut = run.timedOut;
  r.Cancelled = run.cancelled;
  r.Err = toolFailure(run, CommandLine(c.Row), o);
}

void moveToTrash(const Found& c, const CleanOptions& o, Cleaned& r) {
  // A folder without write rights cannot be renamed into another (its ".." changes), and the
  // Trash could not be emptied of it later. The rights stay given if the move then fails.
  if (Error e = openUp(c.Path)) {
    r.Err = e;
    return;
  }
  trash::MoveOptions mo;
  mo.Cancel = o.Cancel;
  auto moved = trash::MoveItem(c.Path, mo);
  if (!moved) {
    r.Cancelled = base::isError(moved.error(), base::cancelledError());
    r.Err = moved.error();
    return;
  }
  r.Trashed = moved->to;
}

// The folder is where it was found, and is still a folder.
Error stillThere(const Found& c) {
  struct stat st {};
  if (::lstat(c.Path.c_str(), &st) != 0) return base::errnoError(base::Op::Stat, c.Path, errno);
  if (!S_ISDIR(st.st_mode)) return Error::make(ErrorKind::NoLongerFolder, {c.Path}, ENOTDIR);
  return {};
}

}  // namespace

Error openUp(const std::string& dir) {
  return base::walk(
      dir,
      [](const std::string& path, const base::WalkEntry* e, const Error& err) -> base::WalkResult {
        if (err) return e && e->isDir() ? base::WalkStep::Skip : base::WalkStep::Continue;
        if (!e->isDir()) return base::WalkStep::Continue;
        auto st = e->lstat();
        if (!st || (st->st_mode & 0700) == 0700) return base::WalkStep::Continue;
        // Opened without following a link, so that the rights go to this folder and no other.
        base::Fd fd(e->parentFd >= 0
                        ? ::openat(e->parentFd, e->name.c_str(),
                                   O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                        : ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd) return std::unexpected(base::errnoError(base::Op::Open, path, errno));
        if (::fchmod(fd.get(), (st->st_mode & 07777) | 0700) != 0) {
          return std::unexpected(base::errnoError(base::Op::SetMode, path, errno));
        }
        return base::WalkStep::Continue;
      });
}

std::string Label(const Found& c) {
  return c.Row.Tool + " ~/" + c.Row.Place;
}

Cleaned Clean(const Found& c, const CleanOptions& o) {
  Cleaned r;
  r.Cache = c;
  r.Method = c.ToolPath.empty() ? Method::Trash : Method::Tool;
  if (Error e = stillThere(c)) {
    r.Err = e;
    return r;
  }
  const std::string parent = base::path::parent(c.Path);
  const int64_t before = freeBytes(parent);
  if (r.Method == Method::Tool)
    cleanWithTool(c, o, r);
  else
    moveToTrash(c, o, r);
  r.Freed = std::max<int64_t>(0, freeBytes(parent) - before);
  // Whatever happened, what is left is measured afresh, so that nothing half removed goes unsaid.
  if (::access(c.Path.c_str(), F_OK) == 0) r.Left = sizeOf(base::CancelToken(), c.Path).bytes;
  return r;
}

}  // namespace kelvo::caches
