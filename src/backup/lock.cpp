#include "backup/lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>

#ifdef __APPLE__
#include <sys/sysctl.h>
#endif

#include "backup/history.h"
#include "base/confined.h"
#include "base/fd.h"
#include "base/format.h"
#include "base/fs.h"
#include "base/path.h"
#include "base/volume.h"

namespace kelvo::backup {

using base::Error;

namespace {

// A lock file that says nothing usable yet may be one that its run is still writing; once it is
// this old it is a leftover.
constexpr std::time_t kUnreadableGraceSec = 10;
constexpr size_t kMaxLockBytes = 4096;

std::string hostName() {
  char buf[HOST_NAME_MAX + 1] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) return "";
  return buf;
}

// Changes with every start of the system, so that a lock from before a restart (whose pid may
// now be another process's) is seen as stale.
std::string bootId() {
#ifdef __APPLE__
  char buf[64] = {};
  size_t len = sizeof buf - 1;
  if (::sysctlbyname("kern.bootsessionuuid", buf, &len, nullptr, 0) != 0) return "";
  return buf;
#else
  std::ifstream in("/proc/sys/kernel/random/boot_id");
  std::string id;
  std::getline(in, id);
  return id;
#endif
}

std::string when(std::time_t t) {
  return base::localTime(t, "%Y-%m-%d %H:%M:%S");
}

// What the lock file holds now: its text and its modification time; nullopt when there is none.
struct Seen {
  std::string text;
  std::time_t mtime = 0;
};

std::expected<std::optional<Seen>, Error> readLock(int historyFd, const char* name,
                                                   const std::string& shown) {
  base::Fd fd(::openat(historyFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) {
    if (errno == ENOENT) return std::nullopt;
    return std::unexpected(base::errnoError(base::Op::Open, shown, errno));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    int e = S_ISREG(st.st_mode) ? errno : EINVAL;
    return std::unexpected(base::errnoError(base::Op::Open, shown, e));
  }
  Seen seen;
  seen.mtime = st.st_mtime;
  char buf[kMaxLockBytes];
  ssize_t n = ::read(fd.get(), buf, sizeof buf);
  if (n > 0) seen.text.assign(buf, static_cast<size_t>(n));
  return seen;
}

// The holder a lock file names, or for one that names none (being written, or damaged) an
// unknown holder while it is fresh and nullopt (stale) once it is old.
std::optional<LockHolder> holderOf(const Seen& seen, std::time_t now) {
  if (std::optional<LockHolder> h = parseLock(seen.text)) return h;
  if (now - seen.mtime >= kUnreadableGraceSec) return std::nullopt;
  LockHolder unknown;
  unknown.started = seen.mtime;
  return unknown;
}

bool alive(const std::optional<LockHolder>& h, const LockHolder& me, bool shared) {
  if (!h) return false;
  if (h->pid <= 0) return true;  // not written yet
  return mayStillRun(*h, me, shared);
}

bool writeAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::string lockText(const LockHolder& h) {
  return base::format("pid=%ld\nhost=%s\nstarted=%lld\nboot=%s\n", h.pid, h.host.c_str(),
                      static_cast<long long>(h.started), h.boot.c_str());
}

std::optional<LockHolder> parseLock(const std::string& text) {
  LockHolder h;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    char* end = nullptr;
    if (key == "pid") {
      h.pid = std::strtol(value.c_str(), &end, 10);
      if (end == value.c_str() || *end) h.pid = 0;
    } else if (key == "started") {
      h.started = static_cast<std::time_t>(std::strtoll(value.c_str(), &end, 10));
      if (end == value.c_str() || *end) h.started = 0;
    } else if (key == "host") {
      h.host = value;
    } else if (key == "boot") {
      h.boot = value;
    }
  }
  if (h.pid <= 0 || h.started <= 0) return std::nullopt;
  return h;
}

LockHolder thisRun(std::time_t now) {
  return {static_cast<long>(::getpid()), hostName(), now, bootId()};
}

bool mayStillRun(const LockHolder& h, const LockHolder& me, bool sharedWithOtherHosts) {
  if (h.host != me.host) return sharedWithOtherHosts;
  if (!h.boot.empty() && !me.boot.empty() && h.boot != me.boot) return false;
  if (h.pid <= 0 || h.pid > INT_MAX) return false;
  return ::kill(static_cast<pid_t>(h.pid), 0) == 0 || errno == EPERM;
}

Error lockedError(const LockHolder& h, const LockHolder& me) {
  const std::string since = when(h.started), pid = std::to_string(h.pid);
  if (h.pid <= 0) return Error::wrap(ErrorKind::LockedSince, {since}, ErrLocked);
  if (h.host == me.host) return Error::wrap(ErrorKind::LockedByProcess, {pid, since}, ErrLocked);
  const std::string file = std::string(kHistoryDir) + "/" + kLockFile;
  return Error::wrap(ErrorKind::LockedByHost, {h.host, pid, since, file}, ErrLocked);
}

std::expected<DestinationLock, Error> DestinationLock::take(int dstFd, const std::string& dst) {
  DestinationLock lock;
  const std::string history = base::path::join(dst, kHistoryDir);
  const std::string shown = base::path::join(history, kLockFile);
  struct stat top {};
  bool dated = ::fstat(dstFd, &top) == 0;
  base::Descent way =
      base::descend(dstFd, std::vector<std::string>{kHistoryDir},
                    base::MakeMissing{0755, [&](size_t) { lock.madeHistory_ = true; }});
  if (!way.fd) return std::unexpected(base::errnoError(way.op, history, way.err));
  if (lock.madeHistory_ && dated) {
    lock.topBefore_ = base::mtimeOf(top);
    if (::fstat(dstFd, &top) == 0) lock.topMade_ = base::mtimeOf(top);
  }
  lock.dstFd_.reset(::fcntl(dstFd, F_DUPFD_CLOEXEC, 0));
  if (!lock.dstFd_) return std::unexpected(base::errnoError(base::Op::Open, history, errno));
  lock.historyFd_ = std::move(way.fd);
  const LockHolder me = thisRun(std::time(nullptr));
  // Set on the lock only once it is this run's: a refused taker must not give back another's.
  const std::string text = lockText(me);
  const bool shared = base::sharedWithOtherHosts(lock.historyFd());
  const std::string aside = std::string(kLockFile) + ".stale-" + std::to_string(me.pid);
  std::optional<LockHolder> last;
  // A few rounds: another run may take, give up or take over the lock between two looks.
  for (int round = 0; round < 4; ++round) {
    base::Fd fd(::openat(lock.historyFd(), kLockFile,
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (fd) {
      bool written = writeAll(fd.get(), text);
      int e = errno;
      if (written) {
        lock.text_ = text;
        return lock;
      }
      ::unlinkat(lock.historyFd(), kLockFile, 0);
      return std::unexpected(base::errnoError(base::Op::Write, shown, e));
    }
    if (errno != EEXIST) return std::unexpected(base::errnoError(base::Op::Open, shown, errno));
    auto seen = readLock(lock.historyFd(), kLockFile, shown);
    if (!seen) return std::unexpected(seen.error());
    if (!*seen) continue;  // given up meanwhile
    last = holderOf(**seen, std::time(nullptr));
    if (alive(last, me, shared)) return std::unexpected(lockedError(*last, me));
    // Stale. Moved aside first, and removed only if it is still the one judged: a run that took
    // it over in the meantime keeps its lock.
    if (::renameat(lock.historyFd(), kLockFile, lock.historyFd(), aside.c_str()) != 0) {
      if (errno == ENOENT) continue;
      return std::unexpected(base::errnoError2(base::Op::Rename, shown, aside, errno));
    }
    auto moved = readLock(lock.historyFd(), aside.c_str(), shown);
    if (moved && *moved && (*moved)->text != (*seen)->text) {
      ::renameat(lock.historyFd(), aside.c_str(), lock.historyFd(), kLockFile);
      continue;
    }
    ::unlinkat(lock.historyFd(), aside.c_str(), 0);
    if (last) {
      lock.note_ = Error::make(ErrorKind::LockTakenOverFrom,
                               {std::to_string(last->pid), when(last->started)});
    } else {
      lock.note_ = Error::make(ErrorKind::LockTakenOver);
    }
  }
  return std::unexpected(lockedError(last.value_or(LockHolder{}), me));
}

DestinationLock::DestinationLock(DestinationLock&& other) noexcept
    : dstFd_(std::move(other.dstFd_)),
      historyFd_(std::move(other.historyFd_)),
      madeHistory_(other.madeHistory_),
      topBefore_(other.topBefore_),
      topMade_(other.topMade_),
      text_(std::move(other.text_)),
      note_(std::move(other.note_)) {}

// The lock leaves no trace on the destination's own folder: it keeps the time the run gave it,
// or the one it had before, when the run wrote nothing into it.
void DestinationLock::removeHistory() {
  struct stat top {};
  bool dated = ::fstat(dstFd_.get(), &top) == 0;
  if (::unlinkat(dstFd_.get(), kHistoryDir, AT_REMOVEDIR) != 0 || !dated || !topMade_) return;
  const struct timespec now = base::mtimeOf(top);
  bool untouched = now.tv_sec == topMade_->tv_sec && now.tv_nsec == topMade_->tv_nsec;
  struct timespec times[2] = {{0, UTIME_OMIT}, untouched ? *topBefore_ : now};
  ::futimens(dstFd_.get(), times);
}

DestinationLock::~DestinationLock() {
  if (historyFd_ && !text_.empty()) {
    auto seen = readLock(historyFd_.get(), kLockFile, kLockFile);
    if (seen && *seen && (*seen)->text == text_) ::unlinkat(historyFd_.get(), kLockFile, 0);
  }
  historyFd_.reset();
  // A history folder made only to hold the lock goes with it; one that the run filled stays.
  if (dstFd_ && madeHistory_) removeHistory();
}

Error CheckUnlocked(const std::string& dst) {
  base::Fd fd(::open(dst.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return {};
  base::Fd historyFd(base::openDirBeneath(fd.get(), kHistoryDir));
  if (!historyFd) return {};
  const LockHolder me = thisRun(std::time(nullptr));
  auto seen = readLock(historyFd.get(), kLockFile, base::path::join(dst, kHistoryDir, kLockFile));
  bool shared = base::sharedWithOtherHosts(historyFd.get());
  // A lock that cannot be read is left for the run itself to meet.
  if (!seen || !*seen) return {};
  std::optional<LockHolder> h = holderOf(**seen, me.started);
  return alive(h, me, shared) ? lockedError(*h, me) : Error{};
}

}  // namespace kelvo::backup
