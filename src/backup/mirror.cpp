#include "backup/mirror.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>

#include "backup/internal.h"
#include "base/fs.h"
#include "base/path.h"
#include "base/stat_batch.h"

namespace kelvo::backup {

using base::Error;
using Clock = std::chrono::steady_clock;

double speed(Clock::time_point start, int64_t bytes) {
  double secs = std::chrono::duration<double>(Clock::now() - start).count();
  return secs > 0 ? static_cast<double>(bytes) / secs : 0;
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

const char* kInsideSource = "目标目录位于源目录内部";

using base::path::relName;
using base::path::relParent;

Error checkPair(const std::string& src, const std::string& dst) {
  if (src == dst) return Error::make("源目录和目标目录相同");
  if (base::path::isInside(dst, src)) return Error::make(kInsideSource);
  // Copies would land among the source's own files, and the stale removal would delete around it.
  if (base::path::isInside(src, dst)) return Error::make("源目录位于目标目录内部");
  return {};
}

// The same checks by identity, which no spelling, link or mount can get round: the destination
// must not be a source folder.
Error checkIdentity(const std::string& src, const std::string& dst, const Index& idx) {
  struct stat d {
  }, s{};
  if (::stat(dst.c_str(), &d) != 0 || !idx.hasDir(base::DirId::of(d))) return {};
  bool same = ::stat(src.c_str(), &s) == 0 && base::DirId::of(s) == base::DirId::of(d);
  return Error::make(same ? "源目录和目标目录相同" : kInsideSource);
}

// True when the folder holds an entry that is not a leftover temporary one.
bool holdsAnything(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return false;
  bool any = false;
  while (dirent* de = ::readdir(d)) {
    std::string_view n = de->d_name;
    if (n != "." && n != ".." && !base::isTempName(n)) {
      any = true;
      break;
    }
  }
  ::closedir(d);
  return any;
}

struct Run {
  const Options& o;
  const Index& idx;
  base::TreeCursor src;
  base::TreeCursor dst;
  base::RemoveGuard guard;
  std::optional<mode_t> umask = base::currentUmask();
  Stats st;
  int64_t doneFiles = 0, doneBytes = 0;
  Clock::time_point start;
  // The destination folders of the entries on the way to the current one, and the folders
  // whose bits and time are set once their contents are done (deepest first).
  std::vector<size_t> path;
  std::vector<size_t> toFinish;
  std::vector<bool> dirty;
  std::vector<bool> made;  // folders this run created
  // Destination statuses fetched ahead for the entries [from, to).
  static constexpr size_t kLookAhead = 1024;
  struct {
    size_t from = 0, to = 0;
    std::vector<Known> known;
  } ahead;
  base::StatBatch batch;
  Plan plan;

  Run(const Options& opts, const Index& index, const std::string& from, const std::string& to,
      Clock::time_point started)
      : o(opts),
        idx(index),
        src(from, base::TreeCursor::Missing::Fail),
        // A dry run creates nothing, not even the destination.
        dst(to, opts.DryRun ? base::TreeCursor::Missing::Fail : base::TreeCursor::Missing::Create),
        start(started) {
    // Nothing below the destination that lies on another file system is ever removed.
    struct stat root {};
    if (::stat(to.c_str(), &root) == 0) guard.dev = root.st_dev;
    guard.spare = [this](const struct stat& s) { return idx.hasDir(base::DirId::of(s)); };
    // A destination folder that is a source folder (a bind mount, say) is never written into.
    dst.check = [this](int fd, const std::string& shown) -> Error {
      struct stat s {};
      if (::fstat(fd, &s) == 0 && idx.hasDir(base::DirId::of(s))) {
        return Error::make(shown + ": " + kInsideSource);
      }
      return {};
    };
  }

  void fail(std::string msg) {
    ++st.Failed;
    appendErr(st.Errors, std::move(msg));
  }

  void report(std::string_view current) {
    o.Progress({std::string(current), doneFiles, idx.totalFiles, doneBytes, idx.totalBytes,
                speed(start, doneBytes)});
  }

  Replace replace() const { return o.DeleteStale ? Replace::Folders : Replace::KeepFolders; }

  // Keeps `path` on the folders that hold entry `i`, and marks the one holding it as written.
  void enter(size_t i) {
    std::string_view rel = idx.entries[i].rel;
    while (!path.empty()) {
      std::string_view dir = idx.entries[path.back()].rel;
      if (rel.size() > dir.size() && rel.starts_with(dir) && rel[dir.size()] == '/') break;
      path.pop_back();
    }
  }
  void touchParent() {
    if (!path.empty()) dirty[path.back()] = true;
  }
  // Marks the folder `rel` as written by the sweep.
  void touch(std::string_view rel) {
    if (auto i = idx.find(rel)) dirty[*i] = true;
  }

  // The copy phase; false when it was cancelled.
  bool copyAll() {
    dirty.assign(idx.entries.size(), false);
    made.assign(idx.entries.size(), false);
    for (size_t i = 0; i < idx.entries.size(); ++i) {
      if (o.Cancel.cancelled()) return false;
      enter(i);
      const srcEntry& e = idx.entries[i];
      if (e.info.isDir()) {
        processDir(i);
        continue;
      }
      report(e.rel);
      if (!processOther(i)) return false;
      ++doneFiles;
      doneBytes += e.info.size;
    }
    return true;
  }

  void processDir(size_t i) {
    const srcEntry& e = idx.entries[i];
    auto spot = look(e.rel);
    if (o.DryRun && spot) {
      if (!spot->exists || !S_ISDIR(spot->st.st_mode)) {
        planWrite(*spot, e);
        made[i] = true;
      }
      path.push_back(i);
      return;
    }
    auto needsFinish =
        spot ? makeDir(*spot, e) : std::expected<bool, Error>(std::unexpect, spot.error());
    if (!needsFinish) {
      fail("创建目录 " + dst.pathOf(e.rel) + ": " + needsFinish.error().message());
      return;
    }
    if (!spot->exists || !S_ISDIR(spot->st.st_mode)) {
      touchParent();
      made[i] = true;
    }
    toFinish.push_back(i);
    dirty[i] = *needsFinish;
    path.push_back(i);
  }

  // The destination status of the files from `i` on that share its folder, in one batch.
  void lookAhead(size_t i) {
    std::string_view parent = relParent(idx.entries[i].rel);
    size_t end = i;
    while (end < idx.entries.size() && end - i < kLookAhead && !idx.entries[end].info.isDir() &&
           relParent(idx.entries[end].rel) == parent) {
      ++end;
    }
    ahead.from = i;
    ahead.to = i;
    // A folder this run created holds only what the run itself has put there since, and each
    // name is written once: every file still to come is missing, and the first run of a big
    // tree asks nothing.
    if (!o.DryRun && !path.empty() && made[path.back()] && idx.entries[path.back()].rel == parent) {
      ahead.known.assign(end - i, Known{{}, ENOENT});
      ahead.to = end;
      return;
    }
    Error err;
    int dir = dst.parentOf(idx.entries[i].rel, err);
    if (dir < 0) return;  // the entry's own look reports it
    std::vector<std::string> names;
    std::vector<const char*> ptrs;
    names.reserve(end - i);
    for (size_t k = i; k < end; ++k) names.emplace_back(relName(idx.entries[k].rel));
    for (const std::string& n : names) ptrs.push_back(n.c_str());
    std::vector<struct stat> st;
    std::vector<int> errs;
    batch.run(dir, ptrs, st, errs);
    ahead.known.resize(names.size());
    for (size_t k = 0; k < names.size(); ++k) ahead.known[k] = {st[k], errs[k]};
    ahead.to = end;
  }

  std::expected<Spot, Error> spotAhead(size_t i) {
    if (i < ahead.from || i >= ahead.to) lookAhead(i);
    if (i < ahead.from || i >= ahead.to) return look(idx.entries[i].rel);
    return spotOf(dst, idx.entries[i].rel, &ahead.known[i - ahead.from]);
  }

  // The spot of `rel`. In a dry run a folder on the way may be missing: then so is the spot.
  std::expected<Spot, Error> look(std::string_view rel) {
    auto spot = spotOf(dst, rel);
    if (spot || !o.DryRun || spot.error().code() != ENOENT) return spot;
    Spot missing;
    missing.shown = dst.pathOf(rel);
    return missing;
  }

  // What a dry run notes where a real run would write `e` over `spot`.
  void planWrite(const Spot& spot, const srcEntry& e) {
    std::string rel(e.rel);
    bool sameKind = spot.exists && (spot.st.st_mode & S_IFMT) == (e.info.mode & S_IFMT);
    if (spot.exists && !sameKind) plan.Replace.push_back(rel);
    if (e.info.isDir()) {
      plan.Folders.push_back(rel);
      return;
    }
    plan.Copy.push_back(rel);
    ++(spot.exists ? plan.Changed : plan.New);
  }

  // A file or link; false when cancelled inside it.
  bool processOther(size_t i) {
    const srcEntry& e = idx.entries[i];
    auto spot = spotAhead(i);
    if (!spot) {
      fail((e.link ? "复制链接 " : "检查 ") + std::string(e.rel) + ": " + spot.error().message());
      return true;
    }
    if (e.link && o.DryRun) {
      if (Error err = refusal(*spot, replace())) {
        fail("复制链接 " + std::string(e.rel) + ": " + err.message());
      } else if (!sameLink(src, *spot, e)) {
        planWrite(*spot, e);
      }
      return true;
    }
    if (e.link) {
      if (sameLink(src, *spot, e)) {
        ++st.Skipped;
      } else if (Error err = copyLink(src, *spot, e, replace(), guard)) {
        fail("复制链接 " + std::string(e.rel) + ": " + err.message());
      } else {
        touchParent();
        ++st.Links;
      }
      return true;
    }
    auto same = sameFile(src, *spot, e, o.VerifyHash ? Verify::Hash : Verify::SizeAndTime);
    if (!same) {
      fail("检查 " + std::string(e.rel) + ": " + same.error().message());
    } else if (*same != Decision::Copy) {
      ++st.Skipped;
      if (*same == Decision::ModeOnly && !o.DryRun) {
        if (Error err = fixMode(*spot, e))
          fail("复制 " + std::string(e.rel) + ": " + err.message());
      }
    } else if (o.DryRun) {
      if (Error err = refusal(*spot, replace())) {
        fail("复制 " + std::string(e.rel) + ": " + err.message());
      } else {
        planWrite(*spot, e);
        ++st.Copied;
        st.Bytes += e.info.size;
      }
    } else if (Error err = copyFile(src, *spot, e, o.Cancel, replace(), guard, umask)) {
      if (base::isError(err, ErrCancelled)) return false;
      fail("复制 " + std::string(e.rel) + ": " + err.message());
    } else {
      touchParent();
      ++st.Copied;
      st.Bytes += e.info.size;
    }
    return true;
  }

  // Folders get their bits and times after their contents and the sweep, deepest first: a
  // read-only folder can then be filled, also by an ordinary user. Runs however the run ends.
  void finishDirs() {
    if (o.DryRun) return;
    for (auto it = toFinish.rbegin(); it != toFinish.rend(); ++it) {
      if (!dirty[*it]) continue;
      const srcEntry& e = idx.entries[*it];
      if (Error err = finishDir(dst, e))
        fail("设置属性 " + std::string(e.rel) + ": " + err.message());
    }
  }
};

MirrorResult failed(Error err) {
  MirrorResult r;
  r.err = std::move(err);
  return r;
}

}  // namespace

MirrorResult Mirror(const Options& opts) {
  Options o = opts;
  if (!o.Progress) o.Progress = [](const Progress&) {};
  auto src = base::path::abs(o.Src);
  if (!src) return failed(src.error());
  auto dst = base::path::abs(o.Dst);
  if (!dst) return failed(dst.error());
  if (Error e = checkPair(*src, *dst)) return failed(e);
  struct stat st {};
  if (::stat(src->c_str(), &st) != 0) {
    Error cause = base::errnoError("stat", *src, errno);
    return failed(Error::wrap("无法访问源目录 " + *src + ": " + cause.message(), cause));
  }
  if (!S_ISDIR(st.st_mode)) return failed(Error::make("源必须是一个目录"));
  // A source given as a link to a folder is walked as that folder; the pair is checked again on
  // the real paths, so that no spelling of the same folders slips through.
  std::string realSrc = resolved(*src);
  if (Error e = checkPair(realSrc, resolved(*dst))) return failed(e);
  struct stat lst {};
  if (::lstat(src->c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) *src = realSrc;

  excluder ex(o.Excludes);
  auto started = Clock::now();
  auto idx = index(*src, ex, o.Cancel);
  if (!idx) return failed(idx.error());
  (*idx)->buildSet();
  if (Error e = checkIdentity(*src, *dst, **idx)) return failed(e);

  Run run(o, **idx, *src, *dst, started);
  run.st.Excluded = (*idx)->excluded;
  for (const Unlisted& u : (*idx)->unlisted) {
    run.fail("读取目录 " + below(*src, u.rel) + ": " + u.err.message());
  }
  if (!run.copyAll()) {
    run.finishDirs();
    return {std::move(run.st), ErrCancelled, {}};
  }
  // An empty source is far more likely a missing drive or a mistyped folder than a wish to
  // empty the backup.
  bool deleteStale = o.DeleteStale;
  if (deleteStale && (*idx)->entries.empty() && (*idx)->unlisted.empty() && holdsAnything(*dst)) {
    deleteStale = false;
    run.st.Notes.push_back("源目录为空，未删除目标目录中的文件");
  }
  SweepResult swept =
      sweep(*dst, **idx, ex, deleteStale, run.made, o.Cancel, o.DryRun ? &run.plan : nullptr);
  run.st.Removed = swept.removed;
  for (std::string& f : swept.failures) run.fail(std::move(f));
  for (const std::string& dir : swept.touched) run.touch(dir);
  run.finishDirs();
  if (base::isError(swept.err, ErrCancelled)) return {std::move(run.st), ErrCancelled, {}};
  run.report("");
  return {std::move(run.st), {}, std::move(run.plan)};
}

}  // namespace kelvo::backup
