#include "backup/mirror.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>

#include "backup/dst_tree.h"
#include "backup/internal.h"
#include "base/path.h"

namespace kelvo::backup {

using base::Error;
using Clock = std::chrono::steady_clock;

double speed(Clock::time_point start, int64_t bytes) {
  double secs = std::chrono::duration<double>(Clock::now() - start).count();
  return secs > 0 ? static_cast<double>(bytes) / secs : 0;
}

std::string below(const std::string& root, std::string_view rel) {
  std::string p = root == "/" ? "" : root;
  p.push_back('/');
  p.append(rel);
  return p;
}

void appendErr(std::vector<std::string>& errors, std::string msg) {
  if (errors.size() < 100) errors.push_back(std::move(msg));
}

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
  if (src == dst) return Error::make("源目录和目标目录相同");
  if (base::path::isInside(dst, src)) return Error::make("目标目录位于源目录内部");
  // Copies would land among the source's own files, and the stale removal would delete around it.
  if (base::path::isInside(src, dst)) return Error::make("源目录位于目标目录内部");
  return {};
}

struct Run {
  const Options& o;
  Stats st;
  int64_t doneFiles = 0, doneBytes = 0;
  Clock::time_point start;

  void fail(std::string msg) {
    ++st.Failed;
    appendErr(st.Errors, std::move(msg));
  }

  void report(const Index& idx, std::string_view current) {
    o.Progress({std::string(current), doneFiles, idx.totalFiles, doneBytes, idx.totalBytes,
                speed(start, doneBytes)});
  }

  // One entry of the copy phase; false when the run is cancelled.
  bool process(const std::string& src, DstTree& dst, const Index& idx, const srcEntry& e) {
    if (o.Cancel && o.Cancel()) return false;
    std::string from = below(src, e.rel);
    if (e.info.isDir()) {
      if (Error err = makeDir(dst, e)) fail("创建目录 " + dst.pathOf(e.rel) + ": " + err.message());
      return true;
    }
    report(idx, e.rel);
    if (e.link) {
      if (Error err = copyLink(from, dst, e, o.Cancel)) {
        fail("复制链接 " + std::string(e.rel) + ": " + err.message());
        return true;
      }
    } else {
      processFile(from, dst, e);
    }
    ++doneFiles;
    doneBytes += e.info.size;
    return true;
  }

  void processFile(const std::string& from, DstTree& dst, const srcEntry& e) {
    auto same = sameFile(from, dst, e, o.VerifyHash ? Verify::Hash : Verify::SizeAndTime);
    if (!same) {
      fail("检查 " + std::string(e.rel) + ": " + same.error().message());
    } else if (*same) {
      ++st.Skipped;
    } else if (Error err = copyFile(from, dst, e, o.Cancel)) {
      fail("复制 " + std::string(e.rel) + ": " + err.message());
    } else {
      ++st.Copied;
      st.Bytes += e.info.size;
    }
  }
};

}  // namespace

MirrorResult Mirror(const Options& opts) {
  Options o = opts;
  if (!o.Progress) o.Progress = [](const Progress&) {};
  auto src = base::path::abs(o.Src);
  if (!src) return {{}, src.error()};
  auto dst = base::path::abs(o.Dst);
  if (!dst) return {{}, dst.error()};
  if (Error e = checkPair(*src, *dst)) return {{}, e};
  struct stat st {};
  if (::stat(src->c_str(), &st) != 0) {
    Error cause = base::errnoError("stat", *src, errno);
    return {{}, Error::wrap("无法访问源目录 " + *src + ": " + cause.message(), cause)};
  }
  if (!S_ISDIR(st.st_mode)) return {{}, Error::make("源必须是一个目录")};
  // A source given as a link to a folder is walked as that folder; the pair is checked again on
  // the real paths, so that no spelling of the same folders slips through.
  std::string realSrc = resolved(*src);
  if (Error e = checkPair(realSrc, resolved(*dst))) return {{}, e};
  struct stat lst {};
  if (::lstat(src->c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) *src = realSrc;

  excluder ex(o.Excludes);
  Run run{o, {}, 0, 0, Clock::now()};
  auto idx = index(*src, ex, o.Cancel);
  if (!idx) return {{}, idx.error()};
  (*idx)->buildSet();
  {
    DstTree tree(*dst);
    for (const srcEntry& e : (*idx)->entries) {
      if (!run.process(*src, tree, **idx, e)) return {std::move(run.st), ErrCancelled};
    }
  }
  if (o.DeleteStale) {
    if (Error e = removeStale(*dst, **idx, ex, o.Cancel)) appendErr(run.st.Errors, e.message());
  }
  run.report(**idx, "");
  return {std::move(run.st), {}};
}

}  // namespace kelvo::backup
