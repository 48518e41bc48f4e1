#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

// The history of a backup: what runs replaced or removed, kept as a plain folder tree beside the
// mirror, DEST/.kelvo-history/<run time>/<relative path>, one folder per run.
namespace kelvo::backup {

inline constexpr const char* kHistoryDir = ".kelvo-history";

// A run's folder name: its local start time as "YYYY-MM-DD_HHMMSS".
std::string runName(std::time_t when);
// The time a run's folder name stands for (a "_2"... suffix of a second run in the same second is
// allowed); nullopt for any other name, which history never touches.
std::optional<std::time_t> runTime(std::string_view name);

// The history folder one thread put an entry into last: the next entry of the same folder goes
// there without opening it again.
struct HistorySpot {
  std::string relDir;
  int fd = -1;
  HistorySpot() = default;
  HistorySpot(const HistorySpot&) = delete;
  HistorySpot& operator=(const HistorySpot&) = delete;
  ~HistorySpot();
};

// A run of the history: its folder name and start time.
struct HistoryRun {
  std::string name;
  std::time_t when;
};
// The runs in the history of the backup in `dst`, oldest first; what is not named like a run is
// left out.
std::vector<HistoryRun> historyRuns(const std::string& dst);
// The same for the open history folder itself.
std::vector<HistoryRun> historyRunsAt(int historyFd);

// Moves destination entries into this run's history folder instead of letting them be
// overwritten or removed: a rename within the destination, so no copy and no extra space. The
// run's folder and the folders on the way are made on first use (a run that keeps nothing leaves
// nothing), and get the modes and times of the folders they stand for once the run is done.
// Shared by the threads of a run.
class HistoryKeeper {
 public:
  // `dstRootFd` stays owned by the caller and open while the keeper is used.
  HistoryKeeper(int dstRootFd, std::string dst, std::time_t started);
  ~HistoryKeeper();
  HistoryKeeper(const HistoryKeeper&) = delete;
  HistoryKeeper& operator=(const HistoryKeeper&) = delete;

  // Moves the entry `name` of the open destination folder `dirFd` (relative path `rel`) into the
  // history. `bytes` counts toward what was kept.
  base::Error keep(HistorySpot& spot, int dirFd, const std::string& name, std::string_view rel,
                   int64_t bytes);
  // Gives the folders made on the way their modes and times, deepest first.
  void finish();

  int64_t kept() const;
  int64_t keptBytes() const;

 private:
  struct Made {
    std::string rel;  // below the run's folder
    mode_t mode;
    struct timespec mtime;
  };
  base::Error openRun();
  // The history folder `relDir` of this run, made as needed; -1 with errno on failure.
  int openFolder(std::string_view relDir);
  void remember(const std::string& rel);

  int dstRoot_;
  std::string dst_;
  struct stat rootSt_ {};
  std::time_t started_;
  std::string run_;  // the run's folder name, once made
  int runFd_ = -1;
  mutable std::mutex mu_;
  std::vector<Made> made_;
  int64_t kept_ = 0, keptBytes_ = 0;
};

// What pruning the history did.
struct Pruned {
  int64_t runs = 0;
  int64_t bytes = 0;  // the space it freed, as the file system counts it
  std::vector<std::string> names;
  base::Error err;  // the drive cannot take the run even without the history it may remove
};

// Removes the history runs older than `days`, oldest first; then, with `need` (a run that will
// write that many bytes), while the drive has less free space than `need` plus 5 % of its size,
// the oldest runs but the newest, until it has. A drive that could not make room even so is left
// as it is, with the error. `now` is the clock.
Pruned pruneHistory(const std::string& dst, int64_t days, std::optional<int64_t> need,
                    std::time_t now);
// The same for the open destination folder `dstFd`, shown as `dst`: only what lies beneath it, on
// its own mount, is removed.
Pruned pruneHistoryAt(int dstFd, const std::string& dst, int64_t days,
                      std::optional<int64_t> need, std::time_t now);

}  // namespace kelvo::backup
