/*
 * Walks the destination and clears temporary entries and, with deleteStale, entries that the index
 * lacks and the exclusions do not match. Given a plan it removes nothing and only notes the stale
 * entries and their size. sweep() sets up the state and the guard, and visit() judges one entry at
 * a time; failed removals of stale entries are collected while the walk goes on, and the parents
 * of removed entries are gathered in out.touched.
 */
#include "backup/internal.h"
#include "base/fs.h"
#include "base/remove.h"
#include "base/walk.h"

namespace kelvo::backup {

using base::Error;
using base::WalkStep;

namespace {

// Apparent bytes of the entry and everything below it.
int64_t sizeBelow(const std::string& path, const base::WalkEntry& e) {
  if (!e.isDir()) {
    auto st = e.lstat();
    return st ? st->st_size : 0;
  }
  int64_t bytes = 0;
  base::walk(
      path,
      [&](const std::string&, const base::WalkEntry* inner, const Error& err) -> base::WalkResult {
        // What cannot be read adds nothing, so the sum may fall short of the real size.
        if (err) return inner && inner->isDir() ? WalkStep::Skip : WalkStep::Continue;
        if (!inner->isDir()) {
          if (auto st = inner->lstat()) bytes += st->st_size;
        }
        return WalkStep::Continue;
      },
      base::RootLink::Keep, base::Prefetch::Status);
  return bytes;
}

// The state of one sweep.
struct Sweeper {
  const Index& idx;
  const excluder& ex;
  bool deleteStale;
  const std::vector<bool>& made;
  const base::CancelToken& cancel;
  Plan* plan;
  base::RemoveGuard guard;
  size_t cut;
  SweepResult out;

  base::WalkResult visit(const std::string& path, const base::WalkEntry* e, const Error& werr) {
    if (werr) return e && e->isDir() ? WalkStep::Skip : WalkStep::Continue;
    if (cancel.cancelled()) return std::unexpected(ErrCancelled);
    if (path.size() < cut) return WalkStep::Continue;  // the root
    std::string_view rel = std::string_view(path).substr(cut);
    if (base::isTempName(e->name)) {
      // A leftover goes even without deleteStale, but not when planning; a failed removal here is
      // not reported.
      if (!plan && e->parentFd >= 0 && !base::removeAllAt(e->parentFd, e->name, path, &guard)) {
        touched(rel);
      }
      return WalkStep::Skip;
    }
    if (!deleteStale && !e->isDir()) return WalkStep::Continue;  // only leftovers are sought
    if (e->isDir()) {
      auto st = e->lstat();
      // Keeps the sweep on the destination's own file system and out of folders the index knows by
      // identity, such as a source lying inside the destination.
      if (!st || st->st_dev != guard.dev || guard.spare(*st)) return WalkStep::Skip;
    }
    if (auto i = idx.find(rel)) {
      // A folder where the source has another kind of entry was replaced (or, kept without the
      // delete option, is not swept either).
      bool replaced = !idx.entries[*i].info.isDir();
      bool nothingToSee = e->isDir() && (replaced || made[*i] || idx.isUnlisted(rel));
      return nothingToSee ? WalkStep::Skip : WalkStep::Continue;
    }
    // Without deleteStale a folder unknown to the index is not entered, so leftovers inside it
    // stay.
    if (!deleteStale || ex.match(rel)) return WalkStep::Skip;
    if (plan) {
      plan->Remove.emplace_back(rel);
      plan->RemoveBytes += sizeBelow(path, *e);
      ++out.removed;
      return WalkStep::Skip;
    }
    // There is no fallback to the path: without the parent's descriptor the entry stays and counts
    // as a failure.
    Error err = e->parentFd >= 0 ? base::removeAllAt(e->parentFd, e->name, path, &guard)
                                 : base::errnoError("open", path, EBADF);
    if (err) {
      out.failures.push_back("删除 " + std::string(rel) + ": " + err.message());
    } else {
      ++out.removed;
      touched(rel);
    }
    return WalkStep::Skip;
  }

  void touched(std::string_view rel) {
    std::string_view dir = base::path::relParent(rel);
    // Only the last folder is compared: removals in a, a, a/b, a give a, a/b, a.
    if (out.touched.empty() || out.touched.back() != dir) out.touched.emplace_back(dir);
  }
};

}  // namespace

SweepResult sweep(const std::string& dst, const Index& idx, const excluder& ex, bool deleteStale,
                  const std::vector<bool>& made, const base::CancelToken& cancel, Plan* plan) {
  struct stat root {};
  if (::stat(dst.c_str(), &root) != 0) return {};
  base::RemoveGuard guard{root.st_dev,
                          [&](const struct stat& st) { return idx.hasDir(base::DirId::of(st)); }};
  Sweeper s{idx, ex, deleteStale, made, cancel, plan, std::move(guard), relStart(dst), {}};
  // A destination given as a link to a folder is swept inside that folder, as it was filled.
  s.out.err = base::walk(
      dst,
      [&](const std::string& path, const base::WalkEntry* e, const Error& werr) {
        return s.visit(path, e, werr);
      },
      base::RootLink::Follow);
  return std::move(s.out);
}

}  // namespace kelvo::backup
