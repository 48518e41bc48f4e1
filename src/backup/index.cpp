/*
 * Walks a source tree once and builds a listing in memory: entries with their status, totals,
 * folder identities, and the folders whose contents could not be read. index() sets up a Lister,
 * whose visit() handles what the walk reports and fills the Index it refers to. Lookups by path or
 * folder identity are binary searches, so buildSet() has to run after the last addition and before
 * find() or hasDir(). Entry paths are views into blocks that the Index owns, and last no longer
 * than it.
 */
#include <algorithm>
#include <cstring>

#include "backup/internal.h"
#include "base/fs.h"
#include "base/walk.h"

namespace kelvo::backup {

using base::Error;
using base::WalkStep;

FileInfo FileInfo::of(const struct stat& st) {
  struct timespec m = base::mtimeOf(st);
  return {st.st_mode, static_cast<int64_t>(st.st_size), static_cast<int64_t>(m.tv_sec),
          static_cast<int64_t>(m.tv_nsec)};
}

// Appends the path to the newest block, or to a new one when it does not fit: with 1,048,570 bytes
// used, 10 more would pass 1,048,576, so the last 6 stay unused. Blocks are not resized, so views
// handed out earlier stay valid. No NUL follows the copy.
std::string_view Index::keep(std::string_view rel) {
  constexpr size_t kBlock = 1 << 20;
  if (blocks_.empty() || used_ + rel.size() > kBlock) {
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(std::max(kBlock, rel.size())));
    used_ = 0;
  }
  char* at = blocks_.back().get() + used_;
  std::memcpy(at, rel.data(), rel.size());
  used_ += rel.size();
  return {at, rel.size()};
}

namespace {
bool idLess(const base::DirId& a, const base::DirId& b) {
  return a.dev != b.dev ? a.dev < b.dev : a.ino < b.ino;
}
}  // namespace

// Sorts positions and leaves `entries` in walk order: for the paths b, a it makes sorted_ {1, 0},
// and find("a") then returns 1.
void Index::buildSet() {
  sorted_.resize(entries.size());
  for (uint32_t i = 0; i < sorted_.size(); ++i) sorted_[i] = i;
  std::sort(sorted_.begin(), sorted_.end(),
            [&](uint32_t a, uint32_t b) { return entries[a].rel < entries[b].rel; });
  std::sort(dirIds.begin(), dirIds.end(), idLess);
}

std::optional<size_t> Index::find(std::string_view rel) const {
  auto it = std::lower_bound(sorted_.begin(), sorted_.end(), rel,
                             [&](uint32_t i, std::string_view r) { return entries[i].rel < r; });
  if (it == sorted_.end() || entries[*it].rel != rel) return std::nullopt;
  return *it;
}

bool Index::isUnlisted(std::string_view rel) const {
  return std::any_of(unlisted.begin(), unlisted.end(),
                     [&](const Unlisted& u) { return u.rel == rel; });
}

bool Index::hasDir(const base::DirId& id) const {
  return std::binary_search(dirIds.begin(), dirIds.end(), id, idLess);
}

namespace {

// The state of one listing.
struct Lister {
  const std::string& src;
  const excluder& ex;
  const base::CancelToken& cancel;
  Index& idx;
  size_t cut;
  Error rootErr;

  std::string_view relOf(const std::string& path) const {
    // With a cut of 5, "/a/b" is the root and gives "", while "/a/b/c" gives "c".
    return path.size() < cut ? std::string_view() : std::string_view(path).substr(cut);
  }

  void markUnlisted(std::string_view rel, const Error& err) {
    // Entries of one folder can fail in a row; comparing with the last record folds these into one
    // and keeps the first error.
    if (!idx.unlisted.empty() && idx.unlisted.back().rel == rel) return;
    idx.unlisted.push_back({std::string(rel), err});
  }

  base::WalkResult visit(const std::string& path, const base::WalkEntry* e, const Error& werr) {
    if (werr) {
      if (path.size() < cut) {
        rootErr = werr;
        return WalkStep::Skip;
      }
      if (e && e->isDir()) markUnlisted(relOf(path), werr);
      return e && e->isDir() ? WalkStep::Skip : WalkStep::Continue;
    }
    if (cancel.cancelled()) return std::unexpected(ErrCancelled);
    if (path.size() < cut) {  // the root
      struct stat st {};
      // Unlike the lstat below, stat follows a link, so a root that is a link is recorded as the
      // folder it leads to.
      if (::stat(path.c_str(), &st) == 0) idx.dirIds.push_back(base::DirId::of(st));
      return WalkStep::Continue;
    }
    std::string_view rel = relOf(path);
    if (base::isTempName(e->name)) return e->isDir() ? WalkStep::Skip : WalkStep::Continue;
    if (ex.match(rel)) {
      // Temporary names were turned away above and are not counted here.
      ++idx.excluded;
      return e->isDir() ? WalkStep::Skip : WalkStep::Continue;
    }
    auto st = e->lstat();
    if (!st) {
      // Vanished after the listing: nothing lost. Otherwise the folder cannot be searched, and
      // what it holds is unknown.
      if (st.error().code() != ENOENT) {
        markUnlisted(base::path::relParent(rel), st.error());
      }
      return WalkStep::Skip;
    }
    FileInfo info = FileInfo::of(*st);
    idx.entries.push_back({idx.keep(rel), info, S_ISLNK(st->st_mode)});
    if (info.isDir()) {
      idx.dirIds.push_back(base::DirId::of(*st));
    } else {
      // Links and special files count too; a link adds the length of its target path.
      idx.totalBytes += info.size;
      ++idx.totalFiles;
    }
    return WalkStep::Continue;
  }
};

}  // namespace

std::expected<std::unique_ptr<Index>, Error> index(const std::string& src, const excluder& ex,
                                                   const base::CancelToken& cancel) {
  auto idx = std::make_unique<Index>();
  Lister lister{src, ex, cancel, *idx, relStart(src), {}};
  Error err = base::walk(
      src,
      [&](const std::string& path, const base::WalkEntry* e, const Error& werr) {
        return lister.visit(path, e, werr);
      },
      base::RootLink::Keep, base::Prefetch::Status);
  if (base::isError(err, ErrCancelled)) return std::unexpected(ErrCancelled);
  if (err) return std::unexpected(err);
  // The root's own names could not be read (or it cannot be searched): nothing is known.
  Error rootErr = lister.rootErr;
  if (!rootErr && idx->isUnlisted("")) rootErr = idx->unlisted.front().err;
  // Only a failure at the root discards the listing; folders unreadable further down stay in
  // `unlisted` of an index that is still returned.
  if (rootErr) {
    return std::unexpected(
        Error::wrap("无法读取源目录 " + src + ": " + rootErr.message(), rootErr));
  }
  return idx;
}

}  // namespace kelvo::backup
