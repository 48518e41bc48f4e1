#include "backup/mirror.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

#include "backup/internal.h"
#include "backup/lock.h"
#include "backup/planner.h"
#include "backup/top_folder.h"
#include "base/path.h"

namespace kelvo::backup {

using base::Error;

namespace {

// The real path of `p` with links resolved; for a path that does not exist yet, its nearest
// existing ancestor resolved and the rest appended.
std::string resolved(const std::string& p) {
  std::string rest;
  for (std::string at = p;; at = base::path::parent(at)) {
    char buf[PATH_MAX];
    if (::realpath(at.c_str(), buf)) return rest.empty() ? buf : base::path::join(buf, rest);
    if (at == "/" || at == ".") return p;
    rest = rest.empty() ? base::path::base(at) : base::path::join(base::path::base(at), rest);
  }
}

Error checkPair(const std::string& src, const std::string& dst) {
  if (src == dst) return Error::make(ErrorKind::SameFolders);
  if (base::path::isInside(dst, src)) return Error::make(ErrorKind::InsideSource);
  // Copies would land among the source's own files, and the removals would delete around it.
  if (base::path::isInside(src, dst)) return Error::make(ErrorKind::SourceInsideDestination);
  return {};
}

// A destination that cannot take a single file is said once, before anything starts, rather than
// as one failure per entry. Where it does not exist yet, the folder it would be made in counts.
Error checkWritable(const std::string& dst) {
  std::string at = dst;
  struct stat st {};
  while (::stat(at.c_str(), &st) != 0 && errno == ENOENT && at != "/" && at != ".") {
    at = base::path::parent(at);
  }
  struct statvfs fs {};
  if (::statvfs(at.c_str(), &fs) == 0 && (fs.f_flag & ST_RDONLY)) {
    return Error::make(ErrorKind::ReadOnlyDestination, {dst}, EROFS);
  }
  if (::faccessat(AT_FDCWD, at.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    if (errno == EROFS) return Error::make(ErrorKind::ReadOnlyDestination, {dst}, EROFS);
    if (errno == EACCES || errno == EPERM)
      return Error::make(ErrorKind::NoWriteRight, {dst}, errno);
  }
  return {};
}

// The two folders, absolute and checked; a source given as a link to a folder is used as that
// folder, and the pair is checked again on the real paths, so that no spelling of the same
// folders slips through.
Error preparePaths(const Options& o, Plan& plan) {
  auto src = base::path::abs(o.Src);
  if (!src) return src.error();
  auto dst = base::path::abs(o.Dst);
  if (!dst) return dst.error();
  if (Error e = checkPair(*src, *dst)) return e;
  struct stat st {};
  if (::stat(src->c_str(), &st) != 0) {
    int code = errno;
    return Error::make(ErrorKind::SourceUnreachable, {*src}, code);
  }
  if (!S_ISDIR(st.st_mode)) return Error::make(ErrorKind::SourceNotFolder);
  if (Error e = checkWritable(*dst)) return e;
  std::string realSrc = resolved(*src);
  if (Error e = checkPair(realSrc, resolved(*dst))) return e;
  struct stat lst {};
  if (::lstat(src->c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) *src = realSrc;
  plan.Src = std::move(*src);
  plan.Dst = std::move(*dst);
  plan.SrcTop = topOf(st);
  return {};
}

}  // namespace

PlanResult MakePlan(const Options& o) {
  auto plan = std::make_shared<Plan>();
  plan->Started = std::time(nullptr);
  if (Error e = preparePaths(o, *plan)) return {nullptr, e};
  // Comparing while another run writes there would only compare a moving target.
  if (o.HistoryAtTop) {
    if (Error e = CheckUnlocked(plan->Dst)) return {nullptr, e};
  }
  plan->DeleteStale = o.DeleteStale;
  plan->CapModes = o.CapModes;
  plan->LinksAsFiles = o.HistoryAtTop;
  plan->Owners = o.HistoryAtTop && ::geteuid() == 0;
  excluder ex(o.Excludes, o.MarkedExcludes);
  if (Error e = buildPlan(*plan, o, ex)) return {nullptr, e};
  capModes(*plan);
  if (Error e = finishPlan(*plan)) return {nullptr, e};
  return {std::move(plan), {}};
}

MirrorResult Mirror(const Options& o) {
  PlanResult planned = MakePlan(o);
  if (planned.err) return {{}, planned.err};
  return Apply(*planned.plan, o);
}

}  // namespace kelvo::backup
