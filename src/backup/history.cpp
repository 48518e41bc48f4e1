#include "backup/history.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "base/confined.h"
#include "base/dir_names.h"
#include "base/format.h"
#include "base/fs.h"
#include "base/path.h"

namespace kelvo::backup {

using base::Error;

std::string runName(std::time_t when) {
  return base::localTime(when, "%Y-%m-%d_%H%M%S");
}

std::optional<std::time_t> runTime(std::string_view name) {
  struct tm t {};
  int n = 0;
  std::string s(name);
  if (std::sscanf(s.c_str(), "%4d-%2d-%2d_%2d%2d%2d%n", &t.tm_year, &t.tm_mon, &t.tm_mday,
                  &t.tm_hour, &t.tm_min, &t.tm_sec, &n) != 6 ||
      n != 17) {
    return std::nullopt;
  }
  // A second run in the same second adds "_2", "_3", ...
  std::string_view rest = name.substr(17);
  if (!rest.empty() && (rest.size() < 2 || rest[0] != '_' ||
                        rest.find_first_not_of("0123456789", 1) != std::string_view::npos)) {
    return std::nullopt;
  }
  t.tm_year -= 1900;
  t.tm_mon -= 1;
  t.tm_isdst = -1;
  std::time_t when = std::mktime(&t);
  if (when == -1 || runName(when) != s.substr(0, 17)) return std::nullopt;
  return when;
}

std::vector<HistoryRun> historyRunsAt(int historyFd) {
  std::vector<HistoryRun> runs;
  if (auto names = base::readDirNames(historyFd)) {
    for (base::DirName& n : *names) {
      if (n.type != DT_DIR && n.type != DT_UNKNOWN) continue;
      if (auto when = runTime(n.name)) runs.push_back({std::move(n.name), *when});
    }
  }
  std::sort(runs.begin(), runs.end(), [](const HistoryRun& a, const HistoryRun& b) {
    return a.when != b.when ? a.when < b.when : a.name < b.name;
  });
  return runs;
}

std::vector<HistoryRun> historyRuns(const std::string& dst) {
  int dstFd = ::open(dst.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dstFd < 0) return {};
  int fd = base::openDirBeneath(dstFd, kHistoryDir);
  ::close(dstFd);
  if (fd < 0) return {};
  std::vector<HistoryRun> runs = historyRunsAt(fd);
  ::close(fd);
  return runs;
}

HistorySpot::~HistorySpot() {
  if (fd >= 0) ::close(fd);
}

HistoryKeeper::HistoryKeeper(int dstRootFd, std::string dst, std::time_t started)
    : dstRoot_(dstRootFd), dst_(std::move(dst)), started_(started) {
  ::fstat(dstRoot_, &rootSt_);
}

HistoryKeeper::~HistoryKeeper() {
  if (runFd_ >= 0) ::close(runFd_);
}

// The run's own folder, under a name no earlier run took.
Error HistoryKeeper::openRun() {
  if (runFd_ >= 0) return {};
  if (::mkdirat(dstRoot_, kHistoryDir, 0755) != 0 && errno != EEXIST) {
    return base::errnoError("mkdir", base::path::join(dst_, kHistoryDir), errno);
  }
  int top = base::openDirBeneath(dstRoot_, kHistoryDir);
  if (top < 0) return base::errnoError("open", base::path::join(dst_, kHistoryDir), errno);
  std::string base = runName(started_);
  Error err;
  for (int n = 1;; ++n) {
    std::string name = n == 1 ? base : base + "_" + std::to_string(n);
    if (::mkdirat(top, name.c_str(), 0700) == 0) {
      run_ = name;
      break;
    }
    if (errno != EEXIST) {
      err = base::errnoError("mkdir", base::path::join(dst_, kHistoryDir, name), errno);
      break;
    }
  }
  if (!err) {
    runFd_ = base::openDirBeneath(top, run_);
    if (runFd_ < 0)
      err = base::errnoError("open", base::path::join(dst_, kHistoryDir, run_), errno);
  }
  ::close(top);
  return err;
}

// Notes the destination folder `rel` stands for, so that its copy in the history gets its mode
// and time once the run is done.
void HistoryKeeper::remember(const std::string& rel) {
  struct stat st {};
  Made m{rel, 0755, {started_, 0}};
  if (::fstatat(dstRoot_, rel.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
    m.mode = st.st_mode & 07777;
    m.mtime = base::mtimeOf(st);
  }
  made_.push_back(std::move(m));
}

int HistoryKeeper::openFolder(std::string_view relDir) {
  int fd = ::dup(runFd_);
  std::string at;
  for (size_t i = 0; fd >= 0 && i < relDir.size();) {
    size_t j = relDir.find('/', i);
    if (j == std::string_view::npos) j = relDir.size();
    std::string name(relDir.substr(i, j - i));
    at = at.empty() ? name : at + "/" + name;
    if (::mkdirat(fd, name.c_str(), 0700) == 0) {
      remember(at);
    } else if (errno != EEXIST) {
      int e = errno;
      ::close(fd);
      errno = e;
      return -1;
    }
    int next = base::openDirBeneath(fd, name);
    int e = errno;
    ::close(fd);
    fd = next;
    errno = e;
    i = j + 1;
  }
  return fd;
}

Error HistoryKeeper::keep(HistorySpot& spot, int dirFd, const std::string& name,
                          std::string_view rel, int64_t bytes) {
  std::string_view relDir = base::path::relParent(rel);
  {
    std::lock_guard lock(mu_);
    if (Error e = openRun()) return e;
    if (spot.fd < 0 || spot.relDir != relDir) {
      if (spot.fd >= 0) ::close(spot.fd);
      spot.relDir = std::string(relDir);
      spot.fd = openFolder(relDir);
    }
  }
  std::string shown = base::path::join(dst_, kHistoryDir, run_ + "/" + std::string(rel));
  if (spot.fd < 0) return base::errnoError("mkdir", shown, errno);
  if (::renameat(dirFd, name.c_str(), spot.fd, name.c_str()) != 0) {
    return base::errnoError2("rename", base::path::join(dst_, rel), shown, errno);
  }
  std::lock_guard lock(mu_);
  ++kept_;
  keptBytes_ += bytes;
  return {};
}

void HistoryKeeper::finish() {
  std::lock_guard lock(mu_);
  if (runFd_ < 0) return;
  std::sort(made_.begin(), made_.end(), [](const Made& a, const Made& b) {
    return std::count(a.rel.begin(), a.rel.end(), '/') >
           std::count(b.rel.begin(), b.rel.end(), '/');
  });
  for (const Made& m : made_) {
    const struct timespec times[2] = {m.mtime, m.mtime};
    ::fchmodat(runFd_, m.rel.c_str(), m.mode, 0);
    ::utimensat(runFd_, m.rel.c_str(), times, AT_SYMLINK_NOFOLLOW);
  }
  // The run's folder stands for the destination itself.
  ::fchmod(runFd_, rootSt_.st_mode & 07777);
  const struct timespec times[2] = {base::mtimeOf(rootSt_), base::mtimeOf(rootSt_)};
  ::futimens(runFd_, times);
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
