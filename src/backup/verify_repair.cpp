#include "backup/verify_repair.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <memory>

#include "backup/digest.h"
#include "backup/errors.h"
#include "backup/history.h"
#include "base/fd.h"
#include "base/fs.h"
#include "base/path.h"
#include "base/tree_cursor.h"

namespace kelvo::backup {

using base::Error;

namespace {

// The source file of an item, open, when it still holds the recorded version.
struct SourceFile {
  base::Fd fd;
  std::string digest;
};

std::optional<SourceFile> recordedVersion(base::TreeCursor& src, const EntryRecord& e,
                                          std::vector<char>& buf, const base::CancelToken& cancel) {
  Error err;
  int dir = src.parentOf(e.rel, err);
  if (dir < 0) return std::nullopt;
  const std::string name = base::path::base(e.rel);
  SourceFile f{base::Fd(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)), {}};
  struct stat st {};
  if (!f.fd || ::fstat(f.fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  if (st.st_size != e.size) return std::nullopt;
  auto d = digestFd(f.fd.get(), st.st_size, buf, src.pathOf(e.rel), &cancel);
  if (!d) return std::nullopt;
  if (!e.digest.empty()) {
    if (*d != e.digest) return std::nullopt;
  } else if (st.st_mtim.tv_sec != e.mtimeSec || st.st_mtim.tv_nsec != static_cast<long>(e.mtimeNsec)) {
    return std::nullopt;
  }
  f.digest = std::move(*d);
  return f;
}

// Puts the source's copy in the item's place, what stands there moved into the history first;
// the folder keeps its time.
Error mend(int in, const std::string& inShown, base::TreeCursor& dst, HistoryKeeper& keeper,
           HistorySpot& spot, const EntryRecord& e) {
  Error err;
  int dir = dst.parentOf(e.rel, err);
  if (dir < 0) return err;
  const std::string name(dst.leafOf(e.rel));
  const std::string shown = dst.pathOf(e.rel);
  struct stat folder {}, st {};
  ::fstat(dir, &folder);
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (Error e2 = keeper.keep(spot, dir, name, e.rel, st.st_size)) return e2;
  }
  const struct timespec mtime{static_cast<time_t>(e.mtimeSec), static_cast<long>(e.mtimeNsec)};
  err = base::copyFileAt(in, inShown, dir, name, shown, e.mode & 0777, mtime, {},
                         base::currentUmask());
  const struct timespec times[2] = {{0, UTIME_OMIT}, base::mtimeOf(folder)};
  ::futimens(dir, times);
  return err;
}

// Reads the new copy back: it holds the recorded bytes, or it is no mend.
Error provenCopy(int dir, const std::string& name, const EntryRecord& e, const std::string& shown,
                 const std::string& inShown, std::vector<char>& buf,
                 const base::CancelToken& cancel) {
  base::Fd fd(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return base::errnoError(base::Op::Open, shown, errno);
  auto d = digestFd(fd.get(), e.size, buf, shown, &cancel);
  if (!d) return d.error();
  struct stat st {};
  // The source changed while it was copied: what was written is not the recorded version.
  if (::fstat(fd.get(), &st) != 0 || st.st_size != e.size || *d != e.digest) {
    return Error::make(ErrorKind::SourceChanged, {inShown});
  }
  return {};
}

// Puts the source's copy in a history item's place through a proven copy beside it.
Error mendHistory(int in, const std::string& inShown, const HistoryRepairItem& item,
                  std::vector<char>& buf, const base::CancelToken& cancel) {
  const int dir = item.dir->get();
  const EntryRecord& e = item.entry;
  struct stat folder {}, there {};
  ::fstat(dir, &folder);
  const bool occupied = ::fstatat(dir, item.name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0;
  // Only a file (or what stands where a file should) is replaced; a folder there is no copy of it.
  if (occupied && S_ISDIR(there.st_mode)) {
    return base::errnoError(base::Op::Rename, item.shown, EISDIR);
  }
  const std::string tmp = base::tempName();
  const struct timespec mtime{static_cast<time_t>(e.mtimeSec), static_cast<long>(e.mtimeNsec)};
  Error err = base::copyFileAt(in, inShown, dir, tmp, item.shown, e.mode & 0777, mtime, {},
                               base::currentUmask());
  if (!err) err = provenCopy(dir, tmp, e, item.shown, inShown, buf, cancel);
  if (!err && occupied && ::renameat(dir, tmp.c_str(), dir, item.name.c_str()) != 0) {
    err = base::errnoError(base::Op::Rename, item.shown, errno);
  } else if (!err && !occupied) {
    err = base::renameNoReplace(dir, tmp, item.name, item.shown);
  }
  if (err) ::unlinkat(dir, tmp.c_str(), 0);
  const struct timespec times[2] = {{0, UTIME_OMIT}, base::mtimeOf(folder)};
  ::futimens(dir, times);
  return err;
}

}  // namespace

void repairHistoryFromSource(const std::string& src, std::vector<HistoryRepairItem>& items,
                             const base::CancelToken& cancel) {
  base::TreeCursor from(base::path::clean(src), base::TreeCursor::Missing::Fail,
                        base::Mounts::Cross);
  std::vector<char> buf;
  for (HistoryRepairItem& item : items) {
    if (cancel.cancelled()) break;
    std::optional<SourceFile> in;
    if (!item.entry.digest.empty()) in = recordedVersion(from, item.entry, buf, cancel);
    if (!in) {
      item.finding->mend = Mend::Lost;
      continue;
    }
    // The run's folder that held it is gone too: nowhere to put it back without making folders
    // in a run that the run never made.
    Error err = item.dir ? mendHistory(in->fd.get(), from.pathOf(item.entry.rel), item, buf, cancel)
                         : base::errnoError(base::Op::Open, base::path::parent(item.shown), ENOENT);
    item.finding->mend = err ? Mend::Failed : Mend::Repaired;
    item.finding->mendError = err;
  }
}

void repairFromSource(int dstFd, const std::string& dst, const std::string& src,
                      const base::StoredNames& held, std::vector<RepairItem>& items,
                      const base::CancelToken& cancel) {
  base::TreeCursor from(base::path::clean(src), base::TreeCursor::Missing::Fail, base::Mounts::Cross);
  base::TreeCursor to(dst, base::TreeCursor::Missing::Fail);
  to.adoptRoot(dstFd);
  if (!held.empty()) to.holdsUnder(&held);
  std::unique_ptr<HistoryKeeper> keeper;
  HistorySpot spot;
  std::vector<char> buf;
  for (RepairItem& item : items) {
    if (cancel.cancelled()) break;
    std::optional<SourceFile> in = recordedVersion(from, item.entry, buf, cancel);
    if (!in) {
      item.finding->mend = Mend::Lost;
      continue;
    }
    if (!keeper) keeper = std::make_unique<HistoryKeeper>(dstFd, dst, std::time(nullptr),
                                                          nullptr, &held);
    Error err = mend(in->fd.get(), from.pathOf(item.entry.rel), to, *keeper, spot, item.entry);
    item.finding->mend = err ? Mend::Failed : Mend::Repaired;
    item.finding->mendError = err;
    if (!err && item.entry.digest.empty()) item.madeDigest = in->digest;
  }
  if (keeper) (void)keeper->finish();
}

}  // namespace kelvo::backup
