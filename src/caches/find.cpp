/*
 * Finds which of the table's cache folders exist below a home folder, measures them and puts the
 * largest first. Find calls Locate for the folders present, then Survey, which fills in size, use
 * and cleaner path in the same list, and sorts last because the order needs the sizes. Clean
 * measures what is left with the same sizeOf.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string_view>
#include <utility>

#include "base/parallel.h"
#include "base/path.h"
#include "base/walk.h"
#include "caches/caches.h"
#include "caches/internal.h"

namespace kelvo::caches {

using base::Error;
using base::WalkEntry;
using base::WalkResult;
using base::WalkStep;

std::vector<Found> Locate(const std::string& home) {
  std::vector<Found> found;
  if (home.empty()) return found;
  for (const Cache& c : Table()) {
    std::string place = base::path::join(home, c.Place);
    struct stat st {};
    // lstat, so a place that is itself a link is passed over; Clean tests the folder the same way.
    if (::lstat(place.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      Found f;
      f.Row = c;
      f.Path = std::move(place);
      found.push_back(std::move(f));
    }
  }
  return found;
}

Size sizeOf(const base::CancelToken& ctx, const std::string& dir) {
  Size out;
  std::set<std::pair<dev_t, ino_t>> seen;  // files with more than one name
  out.err = base::walk(
      dir,
      [&](const std::string&, const WalkEntry* e, const Error& err) -> WalkResult {
        // An unreadable entry does not end the walk, so the rest is still counted; only the cancel
        // below ends it from here.
        if (err) return e && e->isDir() ? WalkStep::Skip : WalkStep::Continue;
        if (ctx.cancelled()) return std::unexpected(base::cancelledError());
        auto st = e->lstat();
        if (!st) return WalkStep::Continue;
        out.newest = std::max<int64_t>(out.newest, st->st_mtime);
        // A 10-byte file with two names below dir adds 10 bytes and one file. The device is part
        // of the key because inode numbers repeat across file systems.
        if (!e->isDir() && st->st_nlink > 1 && !seen.insert({st->st_dev, st->st_ino}).second) {
          return WalkStep::Continue;
        }
        out.bytes += st->st_size;
        if (!e->isDir() && !e->isLink()) ++out.files;
        return WalkStep::Continue;
      },
      base::RootLink::Keep, base::Prefetch::Status);
  return out;
}

std::string findOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "";
  while (!rest.empty()) {
    size_t colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    if (!base::path::isAbs(dir)) continue;
    std::string candidate = base::path::join(dir, name);
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return "";
}

Error Survey(std::vector<Found>& found, const base::CancelToken& ctx) {
  // Each call writes only to its own element, so calls running at once need no lock.
  base::forEachIndex(found.size(), [&](size_t i) {
    Size s = sizeOf(ctx, found[i].Path);
    // After a cancel the entry keeps its earlier figures instead of a partial sum.
    if (s.err) return;
    found[i].Size = s.bytes;
    found[i].Files = s.files;
    found[i].Modified = s.newest;
  });
  markInUse(found);
  for (Found& f : found) {
    // An empty ToolPath, from a row without a cleaner or a tool not on PATH, makes Clean use the
    // Trash.
    f.ToolPath = f.Row.Cleaner.empty() ? "" : findOnPath(f.Row.Cleaner.front());
  }
  return ctx.cancelled() ? base::cancelledError() : Error();
}

FindOutcome Find(const std::string& home, const base::CancelToken& ctx) {
  FindOutcome out;
  out.Caches = Locate(home);
  out.Err = Survey(out.Caches, ctx);
  // Stable, so caches of equal size stay in the table's order.
  std::stable_sort(out.Caches.begin(), out.Caches.end(),
                   [](const Found& a, const Found& b) { return a.Size > b.Size; });
  return out;
}

}  // namespace kelvo::caches
