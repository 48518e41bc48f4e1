#pragma once

#include <sys/types.h>

#include <ctime>
#include <expected>
#include <optional>
#include <string>

#include "backup/errors.h"
#include "base/error.h"
#include "base/fd.h"

// One run at a time into a destination, whichever program starts it (the window, kelvo-cli, a
// second Kelvo): a lock file DEST/.kelvo-history/lock that names the run holding it. It is made
// with O_CREAT|O_EXCL, so it needs no POSIX record locks (exFAT through FUSE and several network
// shares have none or only local ones) and holds on any file system that creates a name once.
namespace kelvo::backup {

// The refusal when another run holds the destination, recognised by identity (also through
// wrapping): kelvo-cli exits with 75 (EX_TEMPFAIL).
inline const base::Error ErrLocked = base::Error::make(ErrorKind::Locked);

inline constexpr const char* kLockFile = "lock";

// Who holds a lock, as its file says.
struct LockHolder {
  long pid = 0;
  std::string host;
  std::time_t started = 0;
  std::string boot;  // the holder's boot of its host, so that a lock from before a restart is stale
};

// The lock's text for `h`, and back; nullopt for a file that is not (yet, or no longer) one.
std::string lockText(const LockHolder& h);
std::optional<LockHolder> parseLock(const std::string& text);

// This process, now.
LockHolder thisRun(std::time_t now);

// Whether the run named by `h` may still be writing, seen from `me`. On the same host it lives
// while its process does (and the host has not restarted since). A lock of another host is stale
// on a drive that only this machine can have mounted; on one that others may share (a network
// share) it is respected: a process elsewhere cannot be seen from here.
bool mayStillRun(const LockHolder& h, const LockHolder& me, bool sharedWithOtherHosts);

// "另一个备份正在写入此位置（进程 PID，开始于 TIME）", naming the host when it is another.
base::Error lockedError(const LockHolder& h, const LockHolder& me);

// The destination held for one run; released (its file removed, when it is still this run's)
// when destroyed, whichever way the run ends.
class DestinationLock {
 public:
  // Takes the lock of the open destination folder `dstFd` (shown as `dst`), making its history
  // folder where there is none. A lock whose run is gone is taken over, and `note()` says so.
  static std::expected<DestinationLock, base::Error> take(int dstFd, const std::string& dst);

  DestinationLock(DestinationLock&& other) noexcept;
  DestinationLock& operator=(DestinationLock&&) = delete;
  DestinationLock(const DestinationLock&) = delete;
  ~DestinationLock();

  // "已接管中断的备份留下的锁（进程 PID，开始于 TIME）" after a takeover; "" otherwise.
  const base::Error& note() const { return note_; }
  // The history folder, open for as long as the lock is held.
  int historyFd() const { return historyFd_.get(); }

 private:
  DestinationLock() = default;
  void removeHistory();

  base::Fd dstFd_;  // a copy of the destination folder, for taking away a history folder made here
  base::Fd historyFd_;  // the history folder, where the lock file is
  bool madeHistory_ = false;
  // The destination folder's time before and after the history folder was made here.
  std::optional<struct timespec> topBefore_, topMade_;
  std::string text_;  // what this run wrote: the file is removed only while it still says this
  base::Error note_;
};

// The refusal when a run that may still be writing holds the destination `dst`; empty when none
// does. Takes nothing: for a look before a run compares the two folders.
base::Error CheckUnlocked(const std::string& dst);

}  // namespace kelvo::backup
