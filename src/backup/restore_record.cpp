#include "backup/restore_record.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "backup/history.h"
#include "base/confined.h"
#include "base/dir_names.h"
#include "base/fd.h"
#include "base/fs.h"
#include "base/path.h"
#include "base/xattr.h"

namespace kelvo::backup {

namespace {

std::string recordNameOf(const std::string& version) {
  return version.empty() ? std::string(kRecordName) : runRecordName(version);
}

// The path below the restored copy `name` of the backup's entry `e`, for the restored `rel`.
std::string placeOf(const std::string& name, const std::string& rel, const std::string& entry) {
  return name + entry.substr(rel.size());
}

// A link that the backup's drive held as a file of its text (it makes no links) becomes the link
// again; true when `name` is the link now.
bool relink(int dirFd, const std::string& name, const EntryRecord& e, const struct stat& st,
            RecordApplied& out) {
  if (st.st_size != static_cast<off_t>(e.link.size()) ||
      base::readSmallAt(dirFd, name, e.link.size()) != e.link) {
    return false;
  }
  std::string tmp = base::tempName();
  if (::symlinkat(e.link.c_str(), dirFd, tmp.c_str()) != 0) return false;
  if (::renameat(dirFd, tmp.c_str(), dirFd, name.c_str()) != 0) {
    ::unlinkat(dirFd, tmp.c_str(), 0);
    return false;
  }
  ++out.relinked;
  return true;
}

// One entry: owner first (setting it clears the set-id bits), then attributes, bits, time.
void applyOne(int dirFd, const std::string& name, const EntryRecord& e, RecordApplied& out) {
  struct stat st {};
  if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (S_ISLNK(e.mode) && S_ISREG(st.st_mode) && !e.link.empty() && relink(dirFd, name, e, st, out)) {
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
  }
  if ((st.st_mode & S_IFMT) != (e.mode & S_IFMT)) return;
  if (::geteuid() == 0) {
    (void)::fchownat(dirFd, name.c_str(), e.uid, e.gid, AT_SYMLINK_NOFOLLOW);
  }
  for (const Xattr& x : e.xattrs) {
    if (base::writeXattrAt(dirFd, name, x.name, x.value) != 0) ++out.attributesRefused;
  }
  // Never the set-id bits, which no copy of the backup carries either: a record from a drive
  // prepared elsewhere must not make a program that runs as its owner.
  if (!S_ISLNK(e.mode)) (void)::fchmodat(dirFd, name.c_str(), e.mode & 01777, 0);
  const struct timespec t = {static_cast<time_t>(e.mtimeSec), static_cast<long>(e.mtimeNsec)};
  const struct timespec times[2] = {t, t};
  (void)::utimensat(dirFd, name.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

}  // namespace

std::optional<std::vector<EntryRecord>> recordUnder(const std::string& dst,
                                                    const std::string& version,
                                                    const std::string& rel) {
  const std::string history = base::path::join(dst, kHistoryDir);
  base::Fd fd(::open(history.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return std::nullopt;
  const std::string name = recordNameOf(version);
  const std::string shown = base::path::join(dst, kHistoryDir, name);
  auto reader = RecordReader::open(fd.get(), name, shown);
  std::optional<std::vector<EntryRecord>> out;
  // A damaged record gives nothing back: the copies keep what the drive held.
  if (reader && *reader) {
    auto entries = readRecordUnder(fd.get(), name, shown, rel);
    if (entries) out = std::move(*entries);
  }
  return out;
}

std::optional<std::vector<std::string>> recordsAfter(const std::string& dst,
                                                     const std::string& run) {
  const std::optional<RunId> after = runId(run);
  if (!after) return std::nullopt;
  const std::string history = base::path::join(dst, kHistoryDir);
  base::Fd fd(::open(history.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return std::nullopt;
  auto names = base::readDirNames(fd.get());
  fd.reset();
  if (!names) return std::nullopt;
  // By run: whether its folder is there, and whether its record is.
  std::map<std::pair<std::time_t, int>, std::pair<std::string, bool>> later;
  for (const base::DirName& n : *names) {
    std::string_view name = n.name;
    const bool record = name.ends_with(".record");
    if (record) name.remove_suffix(7);
    std::optional<RunId> id = runId(name);
    if (!id || std::pair(id->when, id->seq) <= std::pair(after->when, after->seq)) continue;
    if (!record && n.type != DT_DIR && n.type != DT_UNKNOWN) continue;
    auto& [runName, recorded] = later[{id->when, id->seq}];
    runName = std::string(name);
    recorded = recorded || record;
  }
  std::vector<std::string> out;
  for (const auto& [id, run] : later) {
    if (!run.second) return std::nullopt;
    out.push_back(run.first);
  }
  out.push_back("");
  return out;
}

RecordApplied applyRecord(int dirFd, const std::string& name, const std::string& rel,
                          const std::vector<EntryRecord>& entries) {
  RecordApplied out;
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    const EntryRecord& e = *it;
    if (e.rel == rel) out.top = true;
    std::string at = placeOf(name, rel, e.rel);
    std::string parent(base::path::relParent(at));
    base::Fd fd(parent.empty()
                    ? ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0)
                    : base::openBeneath(dirFd, parent, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) continue;
    applyOne(fd.get(), base::path::base(at), e, out);
  }
  return out;
}

}  // namespace kelvo::backup
