// What a run replaces or removes goes into its own folder of the history, by rename; the record
// of what the run changed is written beside it when the run ends.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "backup/history.h"
#include "backup/internal.h"
#include "backup/quiet_read.h"
#include "base/confined.h"
#include "base/format.h"
#include "base/fs.h"
#include "base/path.h"

namespace kelvo::backup {

using base::Error;

namespace {

constexpr const char* kChangesHeader = "kelvo-changes 1\n";

// The first place in the second `started` that no run took before, deleted runs included.
int firstFreeSeq(int historyFd, std::time_t started) {
  std::string text = base::readSmallAt(historyFd, kHighestRun);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  std::optional<RunId> highest = runId(text);
  return highest && highest->when == started ? highest->seq + 1 : 1;
}

}  // namespace

RunChanges recordOf(int historyFd, const std::string& run, const std::string& shown) {
  RunChanges changes = readChanges(historyFd, run);
  if (changes.known) return changes;
  changes.known = true;
  (void)walkVersion(shown, false, {}, [&](const std::string& rel, const std::string&,
                                          const struct stat& st) {
    if (!S_ISDIR(st.st_mode)) changes.events.push_back({RunChange::Kept, rel, {}});
  });
  return changes;
}

std::string changesName(const std::string& run) {
  return run + ".changes";
}

RunChanges readChanges(int historyFd, const std::string& run) {
  RunChanges out;
  // Read by the verify and the restore window too, which leave the drive as it was.
  base::Fd fd(openQuietly(historyFd, changesName(run), O_RDONLY));
  if (!fd) return out;
  struct stat opened {};
  ::fstat(fd.get(), &opened);
  std::string text;
  char buf[65536];
  for (ssize_t n; (n = ::read(fd.get(), buf, sizeof buf)) > 0;) {
    text.append(buf, static_cast<size_t>(n));
  }
  putAccessTimeBack(fd.get(), opened);
  fd.reset();
  if (!text.starts_with(kChangesHeader)) return out;
  out.known = true;
  // Records: a kind, the relative path, a NUL; for Meta then "MODE SEC NSEC" and a NUL.
  for (size_t at = std::string_view(kChangesHeader).size(); at < text.size();) {
    size_t end = text.find('\0', at);
    if (end == std::string::npos || end == at) break;
    RunChange c{static_cast<RunChange::Kind>(text[at]), text.substr(at + 1, end - at - 1), {}};
    at = end + 1;
    if (c.kind == RunChange::Meta) {
      size_t stop = text.find('\0', at);
      if (stop == std::string::npos) break;
      unsigned mode = 0;
      long long sec = 0;
      long nsec = 0;
      if (std::sscanf(text.substr(at, stop - at).c_str(), "%o %lld %ld", &mode, &sec, &nsec) != 3) {
        break;
      }
      c.was = {static_cast<mode_t>(mode), {static_cast<time_t>(sec), nsec}};
      at = stop + 1;
    } else if (c.kind != RunChange::Kept && c.kind != RunChange::Added &&
               c.kind != RunChange::Lost) {
      break;
    }
    out.events.push_back(std::move(c));
  }
  return out;
}

Error writeChanges(int historyFd, const std::string& run, const RunChanges& changes,
                   const std::string& shown) {
  std::string text = kChangesHeader;
  for (const RunChange& c : changes.events) {
    text += static_cast<char>(c.kind);
    text += c.rel;
    text += '\0';
    if (c.kind != RunChange::Meta) continue;
    text += base::format("%o %lld %ld", static_cast<unsigned>(c.was.mode),
                         static_cast<long long>(c.was.mtime.tv_sec), c.was.mtime.tv_nsec);
    text += '\0';
  }
  return base::replaceFileAt(historyFd, changesName(run), text, 0644, shown);
}

HistoryKeeper::HistoryKeeper(int dstRootFd, std::string dst, std::time_t started,
                             std::function<std::optional<FolderState>(std::string_view)> before,
                             const base::StoredNames* names)
    : dstRoot_(dstRootFd),
      dst_(std::move(dst)),
      started_(started),
      before_(std::move(before)),
      names_(names && !names->empty() ? names : nullptr) {
  ::fstat(dstRoot_, &rootSt_);
}

// The run's own folder, under a name no earlier run took.
Error HistoryKeeper::openRun() {
  if (runFd_) return {};
  std::string history = base::path::join(dst_, kHistoryDir);
  if (!historyFd_) {
    base::Descent way =
        base::descend(dstRoot_, std::vector<std::string>{kHistoryDir}, base::MakeMissing{0755, {}});
    if (!way.fd) return base::errnoError(way.op, history, way.err);
    historyFd_ = std::move(way.fd);
  }
  for (int n = firstFreeSeq(historyFd_.get(), started_);; ++n) {
    std::string name = runName(started_, n);
    if (n > kRunsASecond)
      return Error::make(ErrorKind::TooManyInOneSecond, {base::path::join(history, name)});
    if (::mkdirat(historyFd_.get(), name.c_str(), 0700) == 0) {
      run_ = name;
      break;
    }
    if (errno != EEXIST) {
      return base::errnoError(base::Op::MakeFolder, base::path::join(history, name), errno);
    }
  }
  // Best effort: without it only a deleted run of this very second could lend its name again.
  (void)base::replaceFileAt(historyFd_.get(), kHighestRun, run_ + "\n", 0644,
                            base::path::join(history, kHighestRun));
  runFd_.reset(base::openDirBeneath(historyFd_.get(), run_));
  if (!runFd_) return base::errnoError(base::Op::Open, base::path::join(history, run_), errno);
  return {};
}

// Notes the destination folder `rel` stands for, so that its copy in the history gets the mode
// and time that folder had before the run.
void HistoryKeeper::remember(const std::string& rel, const std::string& held) {
  Made m{held, 0755, {started_, 0}};
  if (auto was = before_ ? before_(rel) : std::nullopt) {
    m.mode = was->mode;
    m.mtime = was->mtime;
  } else if (base::Fd fd(base::openBeneath(dstRoot_, held, O_RDONLY | O_DIRECTORY)); fd) {
    struct stat st {};
    if (::fstat(fd.get(), &st) == 0) {
      m.mode = st.st_mode & 07777;
      m.mtime = base::mtimeOf(st);
    }
  }
  made_.push_back(std::move(m));
}

int HistoryKeeper::openFolder(std::string_view relDir) {
  const std::vector<std::string> own = base::path::relElements(relDir);
  const std::vector<std::string> held =
      names_ ? base::path::relElements(names_->pathOf(relDir)) : own;
  // The first `depth` folders of a path, joined.
  auto upTo = [](const std::vector<std::string>& names, size_t depth) {
    std::string out;
    for (size_t i = 0; i < depth; ++i) out += (i ? "/" : "") + names[i];
    return out;
  };
  auto noteMade = [&](size_t depth) { remember(upTo(own, depth), upTo(held, depth)); };
  base::Descent way = base::descend(runFd_.get(), held, base::MakeMissing{0700, noteMade});
  if (!way.fd) errno = way.err;
  return way.fd.release();
}

Error HistoryKeeper::keep(HistorySpot& spot, int dirFd, const std::string& name,
                          std::string_view rel, int64_t bytes) {
  std::string_view relDir = base::path::relParent(rel);
  {
    std::lock_guard lock(mu_);
    if (Error e = openRun()) return e;
    if (!spot.fd || spot.relDir != relDir) {
      spot.fd.reset();
      spot.relDir = std::string(relDir);
      spot.fd.reset(openFolder(relDir));
    }
  }
  std::string shown = base::path::join(dst_, kHistoryDir, run_ + "/" + std::string(rel));
  if (!spot.fd) return base::errnoError(base::Op::MakeFolder, shown, errno);
  struct stat st {};
  bool locked = ::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISDIR(st.st_mode) && !(st.st_mode & S_IWUSR);
  if (locked) ::fchmodat(dirFd, name.c_str(), (st.st_mode & 07777) | S_IWUSR, 0);
  if (::renameat(dirFd, name.c_str(), spot.fd.get(), name.c_str()) != 0) {
    int e = errno;
    if (locked) ::fchmodat(dirFd, name.c_str(), st.st_mode & 07777, 0);
    return base::errnoError2(base::Op::Rename, base::path::join(dst_, rel), shown, e);
  }
  if (locked) ::fchmodat(spot.fd.get(), name.c_str(), st.st_mode & 07777, 0);
  std::lock_guard lock(mu_);
  ++kept_;
  keptBytes_ += bytes;
  changes_.events.push_back({RunChange::Kept, std::string(rel), {}});
  return {};
}

void HistoryKeeper::added(std::string_view rel) {
  std::lock_guard lock(mu_);
  changes_.events.push_back({RunChange::Added, std::string(rel), {}});
}

void HistoryKeeper::changedMeta(std::string_view rel, const FolderState& was) {
  std::lock_guard lock(mu_);
  changes_.events.push_back({RunChange::Meta, std::string(rel), was});
}

Error HistoryKeeper::finish() {
  std::lock_guard lock(mu_);
  // A run that changed nothing (or was cancelled before it did) leaves the state of the date
  // before it: no date of its own, which would only repeat that one.
  if (!runFd_ && changes_.events.empty() && hasRuns()) return {};
  if (Error e = openRun()) return e;
  std::sort(made_.begin(), made_.end(), [](const Made& a, const Made& b) {
    return std::count(a.held.begin(), a.held.end(), '/') >
           std::count(b.held.begin(), b.held.end(), '/');
  });
  for (const Made& m : made_) {
    base::Fd fd(base::openBeneath(runFd_.get(), m.held, O_RDONLY | O_DIRECTORY));
    if (!fd) continue;
    const struct timespec times[2] = {m.mtime, m.mtime};
    ::fchmod(fd.get(), m.mode);
    ::futimens(fd.get(), times);
  }
  // The run's folder stands for the destination itself.
  ::fchmod(runFd_.get(), rootSt_.st_mode & 07777);
  const struct timespec times[2] = {base::mtimeOf(rootSt_), base::mtimeOf(rootSt_)};
  ::futimens(runFd_.get(), times);
  // What deleted newest runs recorded happened before this run.
  RunChanges earlier = readChanges(historyFd_.get(), kLaterChanges);
  changes_.events.insert(changes_.events.begin(), earlier.events.begin(), earlier.events.end());
  Error err = writeChanges(historyFd_.get(), run_, changes_,
                           base::path::join(dst_, kHistoryDir, changesName(run_)));
  if (!err && earlier.known) ::unlinkat(historyFd_.get(), changesName(kLaterChanges).c_str(), 0);
  return err;
}

bool HistoryKeeper::hasRuns() {
  if (!historyFd_) historyFd_.reset(base::openDirBeneath(dstRoot_, kHistoryDir));
  return historyFd_ && !historyRunsAt(historyFd_.get()).empty();
}

int64_t HistoryKeeper::kept() const {
  std::lock_guard lock(mu_);
  return kept_;
}

int64_t HistoryKeeper::keptBytes() const {
  std::lock_guard lock(mu_);
  return keptBytes_;
}

}  // namespace kelvo::backup
