// Retention: history older than the kept age goes, and the oldest runs go when the drive is short
// of room for the next one; never the newest run, never the mirror. Everything is reached beneath
// the open destination folder, so that nothing outside the backup's own history is ever removed.
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>

#include "backup/history.h"
#include "backup/record.h"
#include "backup/lock.h"
#include "base/confined.h"
#include "base/dir_names.h"
#include "base/fd.h"
#include "base/path.h"
#include "base/remove.h"
#include "base/walk.h"

namespace kelvo::backup {

using base::Error;

namespace {

// What the drive has free and in all: bytes, and entries where the file system counts them (FAT,
// exFAT, btrfs and most network shares say 0: they never run out before the bytes do).
struct Room {
  int64_t free = 0, total = 0;
  int64_t freeEntries = 0, entries = 0;
};

Room roomOn(int fd) {
  struct statvfs fs {};
  if (::fstatvfs(fd, &fs) != 0) return {};
  return {static_cast<int64_t>(fs.f_bavail) * static_cast<int64_t>(fs.f_frsize),
          static_cast<int64_t>(fs.f_blocks) * static_cast<int64_t>(fs.f_frsize),
          static_cast<int64_t>(fs.f_favail), static_cast<int64_t>(fs.f_files)};
}

// The open history folder of a backup, as its own pruning sees it.
struct History {
  base::Fd fd;
  std::string shown;
};

// What a run's folder takes on the drive: its space, and its entries, the folder included.
struct Taken {
  int64_t bytes = 0, entries = 0;
};

Taken takenBelow(const History& h, const std::string& name) {
  base::Fd fd(base::openDirBeneath(h.fd.get(), name));
  if (!fd) return {};
  Taken taken{0, 1};
  base::walkOpen(fd.get(), h.shown + "/" + name,
                 [&](const std::string&, const base::WalkEntry* e, const Error& err) {
                   if (err) {
                     return base::WalkResult(e && e->isDir() ? base::WalkStep::Skip
                                                             : base::WalkStep::Continue);
                   }
                   ++taken.entries;
                   if (auto st = e->lstat())
                     taken.bytes += static_cast<int64_t>(st->st_blocks) * 512;
                   return base::WalkResult(base::WalkStep::Continue);
                 });
  return taken;
}

// What becomes of a removed run's record of entries: gone with it, or kept for the dates before
// it, which still read how entries stood from it.
enum class RunRecord { Remove, Keep };

Error removeRun(const History& h, const HistoryRun& run, Pruned& out,
                RunRecord record = RunRecord::Remove) {
  struct stat top {};
  if (::fstat(h.fd.get(), &top) != 0) return base::errnoError(base::Op::Stat, h.shown, errno);
  // Nothing outside the drive; folders of the history are the backup's own, read-only or not.
  base::RemoveGuard guard{top.st_dev, {}, true};
  if (Error e = base::removeAllAt(h.fd.get(), run.name, h.shown + "/" + run.name, &guard)) return e;
  ::unlinkat(h.fd.get(), changesName(run.name).c_str(), 0);
  if (record == RunRecord::Remove) ::unlinkat(h.fd.get(), runRecordName(run.name).c_str(), 0);
  ++out.runs;
  out.names.push_back(run.name);
  return {};
}

// A drive that tells no size (some FUSE drivers say 0 bytes of 0) is not a full one: the run
// learns of a full drive from its writes.
bool bytesFit(const Room& room, const Need& need, bool margin) {
  return room.total == 0 || room.free >= need.bytes + (margin ? room.total / 20 : 0);
}

bool entriesFit(const Room& room, const Need& need, bool margin) {
  return room.entries == 0 || room.freeEntries >= need.entries + (margin ? room.entries / 20 : 0);
}

// Whether the drive has the room a run needs, counting the share of the drive kept free.
bool fits(const Room& room, const Need& need, bool margin) {
  return bytesFit(room, need, margin) && entriesFit(room, need, margin);
}

// Why the drive cannot take the run even without its history.
Error noRoom(const Room& room, const Taken& reclaimable, const Need& need, bool hasHistory) {
  if (room.free + reclaimable.bytes < need.bytes) {
    return Error::make(hasHistory ? ErrorKind::NoRoomEvenEmptied : ErrorKind::NoRoom,
                       {std::to_string(need.bytes), std::to_string(room.free + reclaimable.bytes)});
  }
  return Error::make(
      hasHistory ? ErrorKind::NoEntriesLeftEvenEmptied : ErrorKind::NoEntriesLeft,
      {std::to_string(need.entries), std::to_string(room.freeEntries + reclaimable.entries)});
}

// Makes the room a run of `need` wants: the oldest runs but the newest go until the drive has it
// with its margin; when it still lacks the room the run itself takes, the rest of the history
// goes too, the newest last, since the mirror matters more than any older version. Refuses the
// run, removing nothing, when not even that would make the room.
void makeRoom(int dstFd, const History& h, const std::vector<HistoryRun>& runs, const Need& need,
              Pruned& out) {
  Room room = roomOn(dstFd);
  if (fits(room, need, true)) return;
  Taken reclaimable;
  for (const HistoryRun& run : runs) {
    Taken t = takenBelow(h, run.name);
    reclaimable.bytes += t.bytes;
    reclaimable.entries += t.entries;
  }
  Room after = room;
  after.free += reclaimable.bytes;
  after.freeEntries += reclaimable.entries;
  if (!fits(after, need, false)) {
    out.err = noRoom(room, reclaimable, need, !runs.empty());
    return;
  }
  size_t i = 0;
  for (; i + 1 < runs.size() && !fits(roomOn(dstFd), need, true); ++i) {
    if ((out.err = removeRun(h, runs[i], out))) return;
  }
  for (; i < runs.size() && !fits(roomOn(dstFd), need, false); ++i) {
    out.mirrorFirst = true;
    if ((out.err = removeRun(h, runs[i], out))) return;
  }
}

// The records of entries of deleted runs older than every run left: no date reads them.
void dropStaleRecords(const History& h) {
  // The folder has been read to its end already: both reads start from its beginning.
  ::lseek(h.fd.get(), 0, SEEK_SET);
  std::vector<HistoryRun> runs = historyRunsAt(h.fd.get());
  ::lseek(h.fd.get(), 0, SEEK_SET);
  auto names = base::readDirNames(h.fd.get());
  if (!names) return;
  for (const base::DirName& n : *names) {
    std::string_view name = n.name;
    if (!name.ends_with(".record")) continue;
    auto id = runId(name.substr(0, name.size() - 7));
    bool stale = id && (runs.empty() || id->when < runs.front().when ||
                        (id->when == runs.front().when && id->seq < runs.front().seq));
    if (stale) ::unlinkat(h.fd.get(), n.name.c_str(), 0);
  }
}

}  // namespace

Pruned pruneHistoryAt(int dstFd, const std::string& dst, int64_t days, std::optional<Need> need,
                      std::time_t now) {
  Pruned out;
  History h{base::Fd(base::openDirBeneath(dstFd, kHistoryDir)), base::path::join(dst, kHistoryDir)};
  std::vector<HistoryRun> runs;
  if (h.fd) runs = historyRunsAt(h.fd.get());
  const int64_t freeBefore = roomOn(dstFd).free;
  const std::time_t cutoff = now - static_cast<std::time_t>(days) * 86400;
  size_t old = 0;
  for (; old < runs.size() && runs[old].when < cutoff && !out.err; ++old) {
    out.err = removeRun(h, runs[old], out);
  }
  runs.erase(runs.begin(), runs.begin() + static_cast<std::ptrdiff_t>(old));
  // A run that writes nothing needs no room.
  if (!out.err && need) makeRoom(dstFd, h, runs, *need, out);
  if (out.runs > 0) dropStaleRecords(h);
  out.bytes = std::max<int64_t>(roomOn(dstFd).free - freeBefore, 0);
  return out;
}

namespace {

// What the dates before a deleted run need of its record: what it made and the bits and times it
// changed stay known; what it kept is gone with it.
RunChanges passedOn(RunChanges gone) {
  RunChanges out{{}, true};
  for (RunChange& c : gone.events) {
    if (c.kind == RunChange::Kept) c.kind = RunChange::Lost;
    out.events.push_back(std::move(c));
  }
  return out;
}

// Removes `run` and hands its record on to the run after it, or, for the newest, to the record
// the next run to come takes in. The oldest run's record is needed by no date.
Error removeAndPassOn(const History& h, const std::vector<HistoryRun>& runs,
                      std::vector<HistoryRun>::const_iterator it) {
  const bool oldest = it == runs.begin();
  const std::string next = it + 1 != runs.end() ? (it + 1)->name : kLaterChanges;
  RunChanges gone, after;
  if (!oldest) {
    gone = passedOn(recordOf(h.fd.get(), it->name, h.shown + "/" + it->name));
    after = next == kLaterChanges ? readChanges(h.fd.get(), next)
                                  : recordOf(h.fd.get(), next, h.shown + "/" + next);
  }
  Pruned out;
  if (Error e = removeRun(h, *it, out, oldest ? RunRecord::Remove : RunRecord::Keep)) return e;
  if (oldest) {
    dropStaleRecords(h);
    return {};
  }
  gone.events.insert(gone.events.end(), std::make_move_iterator(after.events.begin()),
                     std::make_move_iterator(after.events.end()));
  return writeChanges(h.fd.get(), next, gone, h.shown + "/" + changesName(next));
}

}  // namespace

std::expected<int64_t, Error> PruneRun(const std::string& dst, const std::string& run) {
  if (!runId(run)) return std::unexpected(Error::make(ErrorKind::NoSuchVersion, {run}));
  base::Fd dstFd(::open(dst.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dstFd) return std::unexpected(base::errnoError(base::Op::Open, dst, errno));
  auto lock = DestinationLock::take(dstFd.get(), dst);
  if (!lock) return std::unexpected(lock.error());
  History h{base::Fd(base::openDirBeneath(dstFd.get(), kHistoryDir)),
            base::path::join(dst, kHistoryDir)};
  std::vector<HistoryRun> runs;
  if (h.fd) runs = historyRunsAt(h.fd.get());
  auto it =
      std::find_if(runs.cbegin(), runs.cend(), [&](const HistoryRun& r) { return r.name == run; });
  if (it == runs.cend()) return std::unexpected(Error::make(ErrorKind::NoSuchVersion, {run}));
  const int64_t before = roomOn(dstFd.get()).free;
  Error err = removeAndPassOn(h, runs, it);
  int64_t freed = std::max<int64_t>(roomOn(dstFd.get()).free - before, 0);
  if (err) return std::unexpected(err);
  return freed;
}

int64_t RunSize(const std::string& dst, const std::string& run) {
  base::Fd dstFd(::open(dst.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dstFd) return 0;
  History h{base::Fd(base::openDirBeneath(dstFd.get(), kHistoryDir)),
            base::path::join(dst, kHistoryDir)};
  return h.fd && runId(run) ? takenBelow(h, run).bytes : 0;
}

Pruned pruneHistory(const std::string& dst, int64_t days, std::optional<Need> need,
                    std::time_t now) {
  Pruned out;
  base::Fd fd(::open(dst.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) {
    out.err = base::errnoError(base::Op::Open, dst, errno);
    return out;
  }
  if (auto lock = DestinationLock::take(fd.get(), dst)) {
    out = pruneHistoryAt(fd.get(), dst, days, need, now);
  } else {
    out.err = lock.error();
  }
  return out;
}

}  // namespace kelvo::backup
