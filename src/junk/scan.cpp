/*
 * Finds the entries that match the junk rules under the roots, then measures them. Scan walks the
 * roots one after another through a single Discovery, which gathers finds and counters for all of
 * them behind one mutex. The finds then go to measure, which sizes them in parallel with dirSize,
 * and are sorted last, since their sizes are 0 until then. A cancelled scan still returns its
 * finds, while another walk error returns none.
 */
#include "junk/scan.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>

#include "base/locations.h"
#include "base/parallel.h"
#include "base/path.h"
#include "base/walk.h"
#include "caches/caches.h"
#include "junk/scan_internal.h"

namespace kelvo::junk {

using base::Error;
using base::WalkEntry;
using base::WalkResult;
using base::WalkStep;

DirSize dirSize(const base::CancelToken& ctx, const std::string& dir) {
  DirSize out;
  out.err = base::walk(
      dir,
      [&](const std::string&, const WalkEntry* e, const Error& err) -> WalkResult {
        // Errors on single entries are passed over, so the totals cover what could be read; `e`
        // may be null here.
        if (err) return e && e->isDir() ? WalkStep::Skip : WalkStep::Continue;
        if (ctx.cancelled()) return std::unexpected(base::cancelledError());
        auto st = e->lstat();
        if (!st) return WalkStep::Continue;
        // A project untouched for months shows in its newest time, folders' own included.
        out.newest = std::max<int64_t>(out.newest, st->st_mtime);
        // Directories and links give their time but no bytes: files of 100 and 50 bytes beside a
        // link make 150 bytes, 2 files.
        if (e->isDir() || e->isLink()) return WalkStep::Continue;
        out.bytes += st->st_size;
        ++out.files;
        return WalkStep::Continue;
      },
      base::RootLink::Keep, base::Prefetch::Status, base::Mounts::Cross);
  return out;
}

namespace {

Kind entryKind(const WalkEntry& e, const std::string& path) {
  if (e.isDir()) return KindDir;
  struct stat st {};
  if (e.isLink() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return KindDir;
  return KindFile;
}

// The first fitting rule wins, so list order is priority. Markers are looked up beside the entry,
// and last, as that reads the disk. The result points into `rules`.
const Rule* match(const std::vector<Rule>& rules, const WalkEntry& e, const std::string& path) {
  Kind kind = entryKind(e, path);
  for (const Rule& r : rules) {
    if (r.Name == e.name && r.Kind == kind && r.HasMarker(base::path::parent(path))) return &r;
  }
  return nullptr;
}

bool isSystemDir(const std::string& name) {
  const auto& dirs = base::systemDirs();
  return std::find(dirs.begin(), dirs.end(), name) != dirs.end();
}

// The state of one Scan call.
class Discovery {
 public:
  Discovery(Scanner& s, const base::CancelToken& ctx, const std::vector<Rule>& rules)
      : s_(s), ctx_(ctx), rules_(rules) {}

  // Replaces toolPaths_, so roots must be walked one at a time; finds and counters carry over from
  // root to root.
  Error walkRoot(const std::string& root, bool isHome) {
    toolPaths_ = isHome ? toolPaths(root) : ToolPaths{};
    // A root (or home folder) given as a link to a folder is scanned as that folder.
    return base::walk(
        root,
        [&](const std::string& path, const WalkEntry* e, const Error& err) {
          return visit(root, isHome, path, e, err);
        },
        base::RootLink::Follow, base::Prefetch::None, base::Mounts::Cross);
  }

  std::vector<Result> take() { return std::move(matches_); }
  int64_t unreadable() const { return unreadable_; }

 private:
  WalkResult visit(const std::string& root, bool isHome, const std::string& path,
                   const WalkEntry* e, const Error& err) {
    if (err) {
      if (e && e->isDir()) {
        std::lock_guard lock(mu_);
        ++unreadable_;
      }
      return e && e->isDir() ? WalkStep::Skip : WalkStep::Continue;
    }
    if (ctx_.cancelled()) return std::unexpected(base::cancelledError());
    if (path == root) return WalkStep::Continue;
    const std::string& name = e->name;
    if (e->isDir() && isHome && isSystemDir(name) && base::path::parent(path) == root) {
      return WalkStep::Skip;
    }
    // Tested before the folders, because a path in both sets must be skipped rather than entered.
    if (e->isDir() && toolPaths_.caches.count(path)) return WalkStep::Skip;
    // A tool folder is not matched itself; a hidden one is skipped whole, a visible one is still
    // searched.
    if (e->isDir() && toolPaths_.folders.count(path)) {
      if (name[0] == '.') return WalkStep::Skip;
      countDir();
      return WalkStep::Continue;
    }
    // Matched before the hidden test below, so .venv is recorded while a hidden folder without a
    // rule is skipped unrecorded.
    const Rule* rule = match(rules_, *e, path);
    if (e->isDir() && !name.empty() && name[0] == '.') {
      if (rule) record(*rule, path);
      return WalkStep::Skip;
    }
    if (rule) {
      record(*rule, path);
      return e->isDir() ? WalkStep::Skip : WalkStep::Continue;
    }
    if (e->isDir()) countDir();
    return WalkStep::Continue;
  }

  void record(const Rule& rule, const std::string& path) {
    Result r{path, rule.Name, 0, 0};
    {
      std::lock_guard lock(mu_);
      matches_.push_back(r);
    }
    if (s_.OnFound) s_.OnFound(r);
  }

  void countDir() {
    int64_t n;
    {
      std::lock_guard lock(mu_);
      n = ++scanned_;
    }
    // emitProgress locks mu_ itself and the mutex is not recursive, so it must run after the block
    // above; the copy `n` makes 256, 512 and so on each report once.
    if (n % 256 == 0) emitProgress();
  }

  void emitProgress() {
    if (!s_.OnProgress) return;
    Progress p;
    {
      std::lock_guard lock(mu_);
      p = {scanned_, static_cast<int64_t>(matches_.size())};
    }
    s_.OnProgress(p);
  }

  // The home folder's folders that the tools own (~/.gradle, ~/.cargo, ~/go, …) and the caches
  // in them, as the walk spells their paths. They belong to the caches section: none of them is
  // a find, nothing inside a cache is, and the bytes are never offered twice.
  struct ToolPaths {
    std::set<std::string> folders, caches;
  };
  static ToolPaths toolPaths(const std::string& home) {
    const std::string prefix = home.ends_with('/') ? home : home + "/";
    ToolPaths out;
    for (const std::string& top : caches::ToolFolders()) out.folders.insert(prefix + top);
    for (const caches::Cache& c : caches::Table()) out.caches.insert(prefix + c.Place);
    return out;
  }

  Scanner& s_;
  const base::CancelToken& ctx_;
  const std::vector<Rule>& rules_;
  ToolPaths toolPaths_;
  std::mutex mu_;
  std::vector<Result> matches_;
  int64_t scanned_ = 0;
  int64_t unreadable_ = 0;
};

void measure(const base::CancelToken& ctx, std::vector<Result>& matches,
             const OnMeasured& onMeasured) {
  const auto total = static_cast<int64_t>(matches.size());
  if (onMeasured) onMeasured(0, total);
  std::atomic<int64_t> done{0};
  // Each index writes only its own element, so the vector needs no lock.
  base::forEachIndex(matches.size(), [&](size_t i) {
    DirSize d = dirSize(ctx, matches[i].Path);
    // A find that fails to measure keeps its zeros but still counts as done.
    if (!d.err) {
      matches[i].Size = d.bytes;
      matches[i].Files = d.files;
      matches[i].Modified = d.newest;
    }
    // Calls may arrive out of order, as 3 before 2, since another thread can run between the
    // increment and the callback.
    int64_t n = ++done;
    if (onMeasured) onMeasured(n, total);
  });
}

}  // namespace

ScanOutcome Scanner::Scan(const base::CancelToken& ctx) {
  // A missing home is an error only without roots; otherwise it just turns the home exclusions
  // off.
  std::string home = base::homeDir().value_or("");
  if (Roots.empty()) {
    if (home.empty()) return {{}, Error::make(ErrorKind::NoHome)};
    Roots = {home};
  }
  const std::vector<Rule> rules = Rules.empty() ? Builtin() : Rules;
  Discovery discovery(*this, ctx, rules);
  for (const std::string& root : Roots) {
    if (ctx.cancelled()) break;
    bool isHome = !home.empty() && base::path::clean(root) == base::path::clean(home);
    Error err = discovery.walkRoot(root, isHome);
    if (err && !base::isError(err, base::cancelledError())) return {{}, err};
  }
  std::vector<Result> matches = discovery.take();
  // Also runs after a cancellation: dirSize then stops early and the sizes stay 0.
  measure(ctx, matches, OnMeasured);
  std::sort(matches.begin(), matches.end(),
            [](const Result& a, const Result& b) { return a.Size > b.Size; });
  if (ctx.cancelled()) return {std::move(matches), base::cancelledError(), discovery.unreadable()};
  return {std::move(matches), {}, discovery.unreadable()};
}

}  // namespace kelvo::junk
