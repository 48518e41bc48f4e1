/*
 * Looks into a backup for restore: lists its versions and their entries, finds the versions of one
 * path, and keeps two small notes in the history folder, the source's origin and the time of the
 * last run. A version is named by its run, with the empty name for the current backup, and
 * versionRoot turns that name into a folder. Listing and measuring both go through walkVersion, so
 * they agree on which entries belong to a version. Where the drive holds an entry under another
 * name, results carry the entry's own path and the stored one beside it.
 */
#include "backup/restore.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/statvfs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "backup/history.h"
#include "backup/internal.h"
#include "backup/record.h"
#include "backup/stored_name.h"
#include "base/confined.h"
#include "base/fd.h"
#include "base/format.h"
#include "base/fs.h"
#include "base/path.h"
#include "base/remove.h"
#include "base/walk.h"

namespace kelvo::backup {

using base::Error;

namespace {

constexpr const char* kOriginFile = "origin";
constexpr const char* kLastRunFile = "last-run";

}  // namespace

// `stored` is empty where the drive's name is the entry's own, so callers can tell by it whether
// the two differ.
VersionEntry entryOf(std::string rel, const struct stat& st, std::string stored) {
  struct timespec m = base::mtimeOf(st);
  return {std::move(rel), st.st_mode, static_cast<int64_t>(st.st_size), m.tv_sec,
          static_cast<int32_t>(m.tv_nsec), std::move(stored)};
}

// Walks a version, calling `each` for every entry below its root; the history and temporary
// entries of the current backup are no part of it.
Error walkVersion(
    const std::string& root, bool current, const base::CancelToken& cancel,
    const std::function<void(const std::string& rel, const std::string& stored, const struct stat&)>&
        each) {
  const size_t cut = base::path::relStart(root);
  const bool apart = namesApartAt(root);
  return base::walk(
      root,
      [&](const std::string& path, const base::WalkEntry* e, const Error& err) -> base::WalkResult {
        // Asked at each entry, so a long walk stops soon; this is the only error the callback
        // itself ends the walk with.
        if (cancel.cancelled()) return std::unexpected(base::cancelledError());
        // What cannot be read is left out of the version instead of failing it: a folder with all
        // it holds, anything else alone.
        if (err) return e && e->isDir() ? base::WalkStep::Skip : base::WalkStep::Continue;
        // The root's own path is shorter than the cut, and only entries below it are reported.
        if (path.size() < cut) return base::WalkStep::Continue;
        std::string rel = path.substr(cut);
        // The history is skipped only at the top of the current backup; a folder of that name
        // deeper down is an ordinary entry.
        if (base::isTempName(e->name) || (current && rel == kHistoryDir)) {
          return base::WalkStep::Skip;
        }
        auto st = e->lstat();
        if (!st) return base::WalkStep::Continue;
        // An empty own name means none was found, and the entry then goes by its name on the
        // drive.
        if (std::string own = apart ? ownName(rel) : std::string(); !own.empty() && own != rel) {
          each(own, rel, *st);
        } else {
          each(rel, {}, *st);
        }
        return base::WalkStep::Continue;
      },
      base::RootLink::Follow, base::Prefetch::Status);
}

namespace {

// The content of a small regular file, "" when there is none (a link is not followed).
std::string readSmall(const std::string& path) {
  return base::readSmallAt(AT_FDCWD, path);
}

Version measure(const std::string& root, std::string name, std::time_t when,
                const base::CancelToken& cancel, Error& err) {
  Version v{std::move(name), when, 0, 0};
  // Asks `v.Name`, as `name` has been moved from by now; an empty one marks the current backup.
  err = walkVersion(root, v.Name.empty(), cancel,
                    [&](const std::string&, const std::string&, const struct stat& st) {
    ++v.Entries;
    // Folders count as entries but add no bytes; a link adds the length of its text.
    if (!S_ISDIR(st.st_mode)) v.Bytes += st.st_size;
  });
  return v;
}

}  // namespace

// The folder that holds a version; refuses names that are no run of the history.
std::expected<std::string, Error> versionRoot(const std::string& dst, const std::string& version) {
  if (version.empty()) return dst;
  // Checked before the name becomes part of a path, so only what runTime reads as a run's time
  // gets joined.
  if (!runTime(version)) return std::unexpected(Error::make(ErrorKind::NoSuchVersion, {version}));
  return base::path::join(dst, kHistoryDir, version);
}

// A relative path inside a version: cleaned, and never reaching out of it or into the history.
std::expected<std::string, Error> checkedRel(const std::string& rel) {
  std::string clean = base::path::clean(rel);
  // Tested after cleaning, so "a/../../b", which comes down to "../b", is refused. The slash in
  // "../" lets a file named "..a" through, and the one after the history's name does the same for
  // names that merely begin with it. The top itself, ".", is refused too.
  bool outside = clean == "." || clean == ".." || clean.starts_with("../") ||
                 base::path::isAbs(clean) || clean == kHistoryDir ||
                 clean.starts_with(std::string(kHistoryDir) + "/");
  if (outside) return std::unexpected(Error::make(ErrorKind::NotInBackup, {rel}));
  return clean;
}

std::expected<std::vector<Version>, Error> ListVersions(const std::string& dst,
                                                        const base::CancelToken& cancel) {
  struct stat st {};
  if (::stat(dst.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return std::unexpected(
        base::errnoError(base::Op::Stat, dst, S_ISDIR(st.st_mode) ? errno : ENOTDIR));
  }
  std::vector<Version> out;
  Error err;
  // The current backup is as old as the last run that ended; older backups recorded none.
  out.push_back(measure(dst, "", lastRun(dst).value_or(base::mtimeOf(st).tv_sec), cancel, err));
  std::vector<HistoryRun> runs = historyRuns(dst);
  // Goes through the runs from last to first, walking each in full, and stops at the first error.
  for (auto it = runs.rbegin(); it != runs.rend() && !err; ++it) {
    out.push_back(
        measure(base::path::join(dst, kHistoryDir, it->name), it->name, it->when, cancel, err));
  }
  if (err)
    return std::unexpected(base::isError(err, base::cancelledError()) ? base::cancelledError()
                                                                      : err);
  return out;
}

std::expected<std::vector<VersionEntry>, Error> ListEntries(const std::string& dst,
                                                            const std::string& version,
                                                            const base::CancelToken& cancel) {
  auto root = versionRoot(dst, version);
  if (!root) return std::unexpected(root.error());
  std::vector<VersionEntry> out;
  // Set once any entry has a stored name; without one the walk's order stands and the sort is
  // saved.
  bool reordered = false;
  Error err = walkVersion(*root, version.empty(), cancel,
                          [&](const std::string& rel, const std::string& stored,
                              const struct stat& st) {
                            reordered = reordered || !stored.empty();
                            out.push_back(entryOf(rel, st, stored));
                          });
  if (err)
    return std::unexpected(base::isError(err, base::cancelledError()) ? base::cancelledError()
                                                                      : err);
  // The drive's names are in the order of the tree; the own names they stand for may not be.
  if (reordered) {
    // Sorted with treeBefore, not by plain string order, so that a folder's contents stay right
    // behind it: "a/b" before "a.txt".
    std::sort(out.begin(), out.end(), [](const VersionEntry& a, const VersionEntry& b) {
      return treeBefore(a.Rel, b.Rel);
    });
  }
  return out;
}

std::vector<PathVersion> VersionsOfPath(const std::string& dst, const std::string& rel) {
  std::vector<PathVersion> out;
  auto clean = checkedRel(rel);
  // A path that is refused looks to the caller like one that no version holds.
  if (!clean) return out;
  // The stored name is looked up in each version anew, since versions may hold the same path under
  // different names. lstat describes a link itself, even one whose target is gone.
  auto at = [&](const std::string& root) -> std::optional<VersionEntry> {
    std::optional<std::string> stored = storedPathIn(root, *clean);
    struct stat st {};
    if (!stored || ::lstat(base::path::join(root, *stored).c_str(), &st) != 0) return std::nullopt;
    return entryOf(*clean, st, *stored == *clean ? std::string() : *stored);
  };
  // The current copy is dated by the entry's own modification time, the ones from the history by
  // their run.
  if (auto e = at(dst)) out.push_back({"", e->Modified, *e});
  std::vector<HistoryRun> runs = historyRuns(dst);
  for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
    if (auto e = at(base::path::join(dst, kHistoryDir, it->name))) {
      out.push_back({it->name, it->when, *e});
    }
  }
  return out;
}

Origin originOf(const std::string& dst) {
  Origin o;
  std::string text = readSmall(base::path::join(dst, kHistoryDir, kOriginFile));
  size_t at = 0;
  // The first line is the path, the others are "key=value"; unknown keys are passed over, and of a
  // repeated key the last one counts. A last line without a newline is read as well.
  for (bool first = true; at < text.size(); first = false) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (first) {
      o.path = base::path::isAbs(line) ? line : "";
    } else if (line.starts_with("mount=")) {
      o.mount = line.substr(6);
    } else if (line.starts_with("fsid=")) {
      // Base 16, as recordOrigin writes it with %llx: "fsid=1f" gives 31.
      o.fsid = std::strtoull(line.c_str() + 5, nullptr, 16);
    }
  }
  // Without an absolute path the mount and the identity are of no use, so the whole origin counts
  // as unknown.
  if (o.path.empty()) return {};
  return o;
}

// Done as far as possible and silent on failure: a missing history folder is not made here.
// Without the note, ListVersions falls back on the backup folder's modification time.
void recordLastRun(int dstFd, const std::string& dst, std::time_t when) {
  base::Fd fd(base::openDirBeneath(dstFd, kHistoryDir));
  if (!fd) return;
  (void)base::replaceFileAt(fd.get(), kLastRunFile, std::to_string(when) + "\n", 0644,
                            base::path::join(dst, kHistoryDir, kLastRunFile));
}

std::optional<std::time_t> lastRun(const std::string& dst) {
  std::string text = readSmall(base::path::join(dst, kHistoryDir, kLastRunFile));
  char* end = nullptr;
  // Parsing stops at the newline that recordLastRun adds. A missing file, text without a number,
  // or a time of zero or less all count as no record.
  long long when = std::strtoll(text.c_str(), &end, 10);
  if (text.empty() || end == text.c_str() || when <= 0) return std::nullopt;
  return static_cast<std::time_t>(when);
}

std::string OriginOf(const std::string& dst) {
  return originOf(dst).path;
}

// The source's own path, and the mount that holds it with that file system's identity, so that a
// restore to the original place can tell when that drive is not there.
Error recordOrigin(int dstFd, const std::string& dst, const std::string& src) {
  std::string history = base::path::join(dst, kHistoryDir);
  // `src` should be absolute, since originOf drops any other path.
  std::string text = src + "\n";
  char real[PATH_MAX];
  struct statvfs vfs {};
  // If the source cannot be resolved, the path is recorded alone, and originOf then gives no mount
  // or identity.
  if (::realpath(src.c_str(), real) && ::statvfs(real, &vfs) == 0) {
    text += "mount=" + base::mountPointOf(real) + "\n";
    text += base::format("fsid=%llx\n", static_cast<unsigned long long>(vfs.f_fsid));
  }
  // An unchanged origin is not written again, so most runs leave the file alone, while a source
  // that moved to another mount replaces it.
  if (readSmall(base::path::join(history, kOriginFile)) == text) return {};
  // Unlike recordLastRun, this makes the history folder where it is missing, and reports a failure
  // to do so.
  base::Descent dir =
      base::descend(dstFd, std::vector<std::string>{kHistoryDir}, base::MakeMissing{0755, {}});
  if (!dir.fd) return base::errnoError(dir.op, history, dir.err);
  return base::replaceFileAt(dir.fd.get(), kOriginFile, text, 0644,
                             base::path::join(history, kOriginFile));
}

}  // namespace kelvo::backup
