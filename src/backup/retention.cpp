// Retention: history older than the kept age goes, and the oldest runs go when the drive is short
// of room for the next one; never the newest run, never the mirror. Everything is reached beneath
// the open destination folder, so that nothing outside the backup's own history is ever removed.
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "backup/history.h"
#include "base/confined.h"
#include "base/format.h"
#include "base/path.h"
#include "base/remove.h"
#include "base/walk.h"

namespace kelvo::backup {

using base::Error;

namespace {

struct Room {
  int64_t free = 0, total = 0;
};

Room roomOn(int fd) {
  struct statvfs fs {};
  if (::fstatvfs(fd, &fs) != 0) return {};
  return {static_cast<int64_t>(fs.f_bavail) * static_cast<int64_t>(fs.f_frsize),
          static_cast<int64_t>(fs.f_blocks) * static_cast<int64_t>(fs.f_frsize)};
}

// The open history folder of a backup, as its own pruning sees it.
struct History {
  int fd = -1;
  std::string shown;
  ~History() {
    if (fd >= 0) ::close(fd);
  }
};

// The space a run's folder takes on the drive.
int64_t allocatedBelow(const History& h, const std::string& name) {
  int fd = base::openDirBeneath(h.fd, name);
  if (fd < 0) return 0;
  int64_t bytes = 0;
  base::walkOpen(fd, h.shown + "/" + name,
                 [&](const std::string&, const base::WalkEntry* e, const Error& err) {
                   if (err) {
                     return base::WalkResult(e && e->isDir() ? base::WalkStep::Skip
                                                             : base::WalkStep::Continue);
                   }
                   if (auto st = e->lstat()) bytes += static_cast<int64_t>(st->st_blocks) * 512;
                   return base::WalkResult(base::WalkStep::Continue);
                 });
  ::close(fd);
  return bytes;
}

Error removeRun(const History& h, const HistoryRun& run, Pruned& out) {
  struct stat top {};
  if (::fstat(h.fd, &top) != 0) return base::errnoError("stat", h.shown, errno);
  // Nothing outside the drive; folders of the history are the backup's own, read-only or not.
  base::RemoveGuard guard{top.st_dev, {}, true};
  if (Error e = base::removeAllAt(h.fd, run.name, h.shown + "/" + run.name, &guard)) return e;
  ::unlinkat(h.fd, changesName(run.name).c_str(), 0);
  ++out.runs;
  out.names.push_back(run.name);
  return {};
}

// Whether the drive has the room a run needs, counting the share of the drive kept free.
bool fits(const Room& room, int64_t need, bool margin) {
  return room.free >= need + (margin ? room.total / 20 : 0);
}

// Makes the room a run of `need` bytes wants: the oldest runs but the newest go until the drive
// has it with its margin; when it still lacks the room the run itself takes, the rest of the
// history goes too, the newest last, since the mirror matters more than any older version. Refuses
// the run, removing nothing, when not even that would make the room.
void makeRoom(int dstFd, const History& h, const std::vector<HistoryRun>& runs, int64_t need,
              Pruned& out) {
  Room room = roomOn(dstFd);
  if (fits(room, need, true)) return;
  int64_t reclaimable = 0;
  for (const HistoryRun& run : runs) reclaimable += allocatedBelow(h, run.name);
  if (room.free + reclaimable < need) {
    const char* more = runs.empty() ? "" : "，删除全部历史版本后仍然不够";
    out.err = Error::make(base::format("目标磁盘空间不足：本次备份需要约 %s，可用 %s%s",
                                       base::humanBytes(need).c_str(),
                                       base::humanBytes(room.free + reclaimable).c_str(), more));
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

}  // namespace

Pruned pruneHistoryAt(int dstFd, const std::string& dst, int64_t days, std::optional<int64_t> need,
                      std::time_t now) {
  Pruned out;
  History h{base::openDirBeneath(dstFd, kHistoryDir), base::path::join(dst, kHistoryDir)};
  std::vector<HistoryRun> runs;
  if (h.fd >= 0) runs = historyRunsAt(h.fd);
  const int64_t freeBefore = roomOn(dstFd).free;
  const std::time_t cutoff = now - static_cast<std::time_t>(days) * 86400;
  size_t old = 0;
  for (; old < runs.size() && runs[old].when < cutoff && !out.err; ++old) {
    out.err = removeRun(h, runs[old], out);
  }
  runs.erase(runs.begin(), runs.begin() + static_cast<std::ptrdiff_t>(old));
  // A run that writes nothing needs no room.
  if (!out.err && need) makeRoom(dstFd, h, runs, *need, out);
  out.bytes = std::max<int64_t>(roomOn(dstFd).free - freeBefore, 0);
  return out;
}

std::expected<int64_t, Error> PruneRun(const std::string& dst, const std::string& run) {
  if (!runId(run)) return std::unexpected(Error::make("没有这个历史版本：" + run));
  int dstFd = ::open(dst.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dstFd < 0) return std::unexpected(base::errnoError("open", dst, errno));
  History h{base::openDirBeneath(dstFd, kHistoryDir), base::path::join(dst, kHistoryDir)};
  std::vector<HistoryRun> runs;
  if (h.fd >= 0) runs = historyRunsAt(h.fd);
  auto it = std::find_if(runs.begin(), runs.end(), [&](const HistoryRun& r) { return r.name == run; });
  if (it == runs.end()) {
    ::close(dstFd);
    return std::unexpected(Error::make("没有这个历史版本：" + run));
  }
  RunChanges gone = readChanges(h.fd, run);
  const int64_t before = roomOn(dstFd).free;
  Pruned out;
  Error err = removeRun(h, *it, out);
  // What the removed run made anew did not exist at the dates before it, and what it changed in
  // place was otherwise then: the next run's record says so now, or, for the newest, the record
  // the next run to come takes in.
  if (!err && gone.known) {
    std::string next = it + 1 != runs.end() ? (it + 1)->name : kLaterChanges;
    RunChanges after = readChanges(h.fd, next);
    if (after.known || next == kLaterChanges) {
      RunChanges merged{{}, true};
      // What it kept goes with it; what it made and the bits and times it changed stay known.
      for (RunChange& c : gone.events) {
        if (c.kind != RunChange::Kept) merged.events.push_back(std::move(c));
      }
      merged.events.insert(merged.events.end(), after.events.begin(), after.events.end());
      err = writeChanges(h.fd, next, merged, h.shown + "/" + changesName(next));
    }
  }
  int64_t freed = std::max<int64_t>(roomOn(dstFd).free - before, 0);
  ::close(dstFd);
  if (err) return std::unexpected(err);
  return freed;
}

int64_t RunSize(const std::string& dst, const std::string& run) {
  int dstFd = ::open(dst.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dstFd < 0) return 0;
  History h{base::openDirBeneath(dstFd, kHistoryDir), base::path::join(dst, kHistoryDir)};
  ::close(dstFd);
  return h.fd >= 0 && runId(run) ? allocatedBelow(h, run) : 0;
}

Pruned pruneHistory(const std::string& dst, int64_t days, std::optional<int64_t> need,
                    std::time_t now) {
  int fd = ::open(dst.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    Pruned out;
    out.err = base::errnoError("open", dst, errno);
    return out;
  }
  Pruned out = pruneHistoryAt(fd, dst, days, need, now);
  ::close(fd);
  return out;
}

}  // namespace kelvo::backup
