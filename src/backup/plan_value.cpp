/*
 * Turns file facts into the numbers a run reports: a stat result packed into FileInfo, the totals
 * of a plan's steps, and the size of what a removal would take. PlannedStats reads only the plan,
 * while measureRemoval looks at the drive and changes nothing there. The plan also owns the path
 * text its steps view, so no step may outlive it.
 */
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "backup/internal.h"
#include "base/confined.h"
#include "base/fd.h"
#include "base/fs.h"
#include "base/walk.h"

namespace kelvo::backup {

using base::Error;
using base::WalkStep;

FileInfo FileInfo::of(const struct stat& st) {
  struct timespec m = base::mtimeOf(st), c = base::ctimeOf(st);
  // st_blocks counts units of 512 bytes, whatever the file system's own block size: 8 of them are
  // 4096 bytes.
  return {st.st_mode, static_cast<int64_t>(st.st_size), static_cast<int64_t>(st.st_blocks) * 512,
          static_cast<int64_t>(m.tv_sec), static_cast<int64_t>(m.tv_nsec), st.st_uid, st.st_gid,
          static_cast<int64_t>(c.tv_sec), static_cast<int64_t>(c.tv_nsec)};
}

Plan::Plan() = default;
Plan::~Plan() = default;
Plan::Plan(Plan&&) noexcept = default;
Plan& Plan::operator=(Plan&&) noexcept = default;

// Relative paths live in blocks that never move, so that steps can point into them.
std::string_view Plan::keep(std::string_view rel) {
  constexpr size_t kBlock = 1 << 20;
  // A path longer than a block gets one of its own size, and the next call starts another. With
  // 1,048,570 bytes used, a 10-byte path would end past 1,048,576, so it opens a new block and 6
  // bytes stay unused.
  if (blocks_.empty() || used_ + rel.size() > kBlock) {
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(std::max(kBlock, rel.size())));
    used_ = 0;
  }
  char* at = blocks_.back().get() + used_;
  std::memcpy(at, rel.data(), rel.size());
  used_ += rel.size();
  return {at, rel.size()};
}

Stats PlannedStats(const Plan& plan) {
  Stats st;
  st.Excluded = plan.Excluded;
  st.NamesApart = plan.NamesApart;
  st.Notes = plan.Notes;
  for (const Step& s : plan.Steps) {
    switch (s.action) {
      case Action::CopyNew:
      case Action::Replace:
        if (S_ISLNK(s.mode)) {
          ++st.Links;
        } else {
          ++st.Copied;
          st.Bytes += s.size;
        }
        break;
      case Action::MakeLink:
        ++st.Links;
        break;
      case Action::Leave:
      case Action::FixMode:
        ++(S_ISLNK(s.mode) ? st.SkippedLinks : st.Skipped);
        break;
      case Action::Remove:
        ++st.Removed;
        break;
      case Action::Refuse:
        ++st.Failed;
        // Failed counts each refusal, but the two lists stop at their own limits and can be
        // shorter than it.
        if (st.Errors.size() < Stats::kShownErrors) st.Errors.push_back(plan.Reasons[s.reason]);
        if (st.Failures.size() < Stats::kKeptFailures) {
          st.Failures.push_back({std::string(s.rel), plan.Reasons[s.reason]});
        }
        break;
      default:
        break;
    }
  }
  return st;
}

base::Error refusedFolder(std::string_view shown) {
  return base::Error::make(ErrorKind::FolderInTheWay, {std::string(shown)});
}

Removal measureRemoval(int dirFd, const std::string& name, const std::string& shown) {
  Removal out;
  struct stat st {};
  if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return out;
  if (!S_ISDIR(st.st_mode)) {
    out.bytes = st.st_size;
    out.files = 1;
    return out;
  }
  base::Fd fd(base::openDirBeneath(dirFd, name));
  if (!fd) {
    // The folder is itself a mount: it is named in the result with nothing counted.
    if (errno == EXDEV) out.mount = shown;
    return out;
  }
  base::walkOpen(
      fd.get(), shown,
      [&](const std::string& p, const base::WalkEntry* inner,
          const Error& err) -> base::WalkResult {
        // Other errors leave out only the entry or folder they concern; the rest is still counted.
        if (err) {
          if (err.code() == EXDEV) {
            out.mount = p;
            return std::unexpected(err);  // one mount keeps the whole folder
          }
          return inner && inner->isDir() ? WalkStep::Skip : WalkStep::Continue;
        }
        if (!inner->isDir()) {
          if (auto s = inner->lstat()) out.bytes += s->st_size;
          ++out.files;
        }
        return WalkStep::Continue;
      },
      base::Prefetch::Status);
  return out;
}

}  // namespace kelvo::backup
