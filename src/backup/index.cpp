#include <algorithm>
#include <cstring>

#include "backup/internal.h"
#include "base/walk.h"

namespace kelvo::backup {

using base::Error;

FileInfo FileInfo::of(const struct stat& st) {
#ifdef __APPLE__
  const struct timespec& m = st.st_mtimespec;
#else
  const struct timespec& m = st.st_mtim;
#endif
  return {st.st_mode, static_cast<int64_t>(st.st_size), static_cast<int64_t>(m.tv_sec),
          static_cast<int64_t>(m.tv_nsec)};
}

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

void Index::buildSet() {
  sorted_.resize(entries.size());
  for (uint32_t i = 0; i < sorted_.size(); ++i) sorted_[i] = i;
  std::sort(sorted_.begin(), sorted_.end(),
            [&](uint32_t a, uint32_t b) { return entries[a].rel < entries[b].rel; });
}

bool Index::contains(std::string_view rel) const {
  auto it = std::lower_bound(sorted_.begin(), sorted_.end(), rel,
                             [&](uint32_t i, std::string_view r) { return entries[i].rel < r; });
  return it != sorted_.end() && entries[*it].rel == rel;
}

std::expected<std::unique_ptr<Index>, Error> index(const std::string& src, const excluder& ex,
                                                   const std::function<bool()>& cancel) {
  auto idx = std::make_unique<Index>();
  const size_t cut = relStart(src);
  Error err = base::walk(src,
                         [&](const std::string& path, const base::WalkEntry* e,
                             const Error& werr) -> base::WalkResult {
                           if (werr) {
                             if (e && e->isDir()) {
                               idx->unlisted.push_back(path.size() > cut ? path.substr(cut) : "");
                               return base::WalkStep::Skip;
                             }
                             return base::WalkStep::Continue;
                           }
                           if (cancel && cancel()) return std::unexpected(ErrCancelled);
                           if (path.size() < cut) return base::WalkStep::Continue;  // the root
                           std::string_view rel = std::string_view(path).substr(cut);
                           if (ex.match(rel))
                             return e->isDir() ? base::WalkStep::Skip : base::WalkStep::Continue;
                           auto st = e->lstat();
                           if (!st) return base::WalkStep::Continue;
                           FileInfo info = FileInfo::of(*st);
                           idx->entries.push_back({idx->keep(rel), info, S_ISLNK(st->st_mode)});
                           if (!info.isDir()) {
                             idx->totalBytes += info.size;
                             ++idx->totalFiles;
                           }
                           return base::WalkStep::Continue;
                         });
  if (base::isError(err, ErrCancelled)) return std::unexpected(ErrCancelled);
  if (err) return std::unexpected(err);
  return idx;
}

}  // namespace kelvo::backup
