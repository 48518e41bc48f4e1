/*
 * Walks the destination once and removes each entry that the index lacks and the exclusions do not
 * match, together with what lies below it. The first failed removal or a cancel ends the walk with
 * its error.
 */
#include <algorithm>

#include "backup/internal.h"
#include "base/remove.h"
#include "base/walk.h"

namespace kelvo::backup {

using base::Error;
using base::WalkStep;

Error removeStale(const std::string& dst, const Index& idx, const excluder& ex,
                  const std::function<bool()>& cancel) {
  auto unlisted = [&](std::string_view rel) {
    return std::find(idx.unlisted.begin(), idx.unlisted.end(), rel) != idx.unlisted.end();
  };
  // With the source root unreadable the index saw nothing, and nothing in the destination is
  // known to be stale.
  if (unlisted("")) return {};
  const size_t cut = relStart(dst);
  return base::walk(
      dst,
      [&](const std::string& path, const base::WalkEntry* e, const Error& err) -> base::WalkResult {
        if (err) return e && e->isDir() ? WalkStep::Skip : WalkStep::Continue;
        if (cancel && cancel()) return std::unexpected(ErrCancelled);
        if (path.size() < cut) return WalkStep::Continue;
        std::string_view rel = std::string_view(path).substr(cut);
        // The children of a folder the source could not list are missing from the index though
        // they may exist there, so such a folder is left whole.
        if (idx.contains(rel)) return unlisted(rel) ? WalkStep::Skip : WalkStep::Continue;
        if (ex.match(rel)) return WalkStep::Skip;
        Error removed = e->parentFd >= 0 ? base::removeAllAt(e->parentFd, e->name, path)
                                         : base::removeAll(path);
        if (removed) return std::unexpected(removed);
        return WalkStep::Skip;
      });
}

}  // namespace kelvo::backup
