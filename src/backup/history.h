#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/fd.h"
#include "base/stored_names.h"

// The history of a backup: what runs replaced or removed, kept as a plain folder tree beside the
// mirror, DEST/.kelvo-history/<run time>/<relative path>, one folder per run.
namespace kelvo::backup {

inline constexpr const char* kHistoryDir = ".kelvo-history";

// Runs that one second can hold.
inline constexpr int kRunsASecond = 999;

// A run's folder name: its local start time as "YYYY-MM-DD_HHMMSS", and for the `seq`th run of
// the same second ".002" to ".999", so that the names sort as text in the order of the runs.
std::string runName(std::time_t when, int seq = 1);
// What a run's folder name stands for: its time and its place among the runs of that second
// (older backups wrote "_2", "_3", ... and still read); nullopt for any other name, which
// history never touches.
struct RunId {
  std::time_t when;
  int seq;
};
std::optional<RunId> runId(std::string_view name);
std::optional<std::time_t> runTime(std::string_view name);

// The history folder one thread put an entry into last: the next entry of the same folder goes
// there without opening it again.
struct HistorySpot {
  std::string relDir;
  base::Fd fd;
};

// A run of the history: its folder name and start time.
struct HistoryRun {
  std::string name;
  std::time_t when;
  int seq = 1;  // among the runs of the same second
};
// The runs in the history of the backup in `dst`, oldest first; what is not named like a run is
// left out.
std::vector<HistoryRun> historyRuns(const std::string& dst);
// The same for the open history folder itself.
std::vector<HistoryRun> historyRunsAt(int historyFd);

// A destination folder as it was before a run changed it.
struct FolderState {
  mode_t mode;
  struct timespec mtime;
};

// What one run changed, as its history records it beside the run's folder (RUN.changes): the
// entries it moved into the history whole, and those it made where nothing stood (the top of
// each new tree only). With them the backup can be seen as it stood after any run.
struct RunChange {
  // Kept: moved into the history whole; Added: made where nothing stood; Meta: only its bits or
  // time changed in place (a folder's after what it holds changed), `was` telling how they were;
  // Lost: kept by a run that was deleted since, so how it stood before that run is gone for good.
  enum Kind : char { Kept = 'K', Added = 'A', Meta = 'M', Lost = 'L' } kind;
  std::string rel;
  FolderState was{};
};
struct RunChanges {
  std::vector<RunChange> events;  // where one path comes twice, the first counts
  bool known = false;             // false for a run of an older backup, which recorded none
};
// The record's name beside the run's folder.
std::string changesName(const std::string& run);
// What deleted newest runs had recorded, until the next run takes it into its own record: the
// dates before them still need it. Read and written like a run's record under this name.
inline constexpr const char* kLaterChanges = "later";
// The highest run name ever used, so that a run after a deleted one never takes its name: a
// date must keep meaning the same state.
inline constexpr const char* kHighestRun = "highest-run";
// The record of `run`, or for a run of an older backup that recorded none, one made from what
// its folder holds (each file and link kept).
RunChanges recordOf(int historyFd, const std::string& run, const std::string& shown);
RunChanges readChanges(int historyFd, const std::string& run);
// Writes `changes` as the record of `run` in the open history folder (`shown` for messages).
base::Error writeChanges(int historyFd, const std::string& run, const RunChanges& changes,
                         const std::string& shown);

// Moves destination entries into this run's history folder instead of letting them be
// overwritten or removed: a rename within the destination, so no copy and no extra space. The
// run's folder and the folders on the way are made on first use; the folders on the way get the
// modes and times of the folders they stand for as they were before the run. Shared by the
// threads of a run.
class HistoryKeeper {
 public:
  // `dstRootFd` stays owned by the caller and open while the keeper is used. `before` tells how
  // a destination folder was before the run (nullopt: not known, read it as it is).
  // `names`: where the destination holds entries under other names, as the history then does.
  HistoryKeeper(int dstRootFd, std::string dst, std::time_t started,
                std::function<std::optional<FolderState>(std::string_view rel)> before = {},
                const base::StoredNames* names = nullptr);
  HistoryKeeper(const HistoryKeeper&) = delete;
  HistoryKeeper& operator=(const HistoryKeeper&) = delete;

  // Moves the entry `name` of the open destination folder `dirFd` (relative path `rel`) into the
  // history. `bytes` counts toward what was kept. A folder without write permission for its
  // owner is given it for the move (the move changes what ".." in it names) and its own bits back
  // in the history.
  base::Error keep(HistorySpot& spot, int dirFd, const std::string& name, std::string_view rel,
                   int64_t bytes);
  // Notes an entry that the run made where nothing stood.
  void added(std::string_view rel);
  // Notes an entry whose bits or time the run changes in place, and how they were.
  void changedMeta(std::string_view rel, const FolderState& was);
  // Makes the run's folder if nothing did yet (every run that changes the backup is one of the
  // history; one that changed nothing is none), gives the folders made on the way their modes
  // and times, deepest first, and records what the run changed.
  base::Error finish();

  int64_t kept() const;
  int64_t keptBytes() const;
  // The run's folder name once finish() made it; "" where the run made none.
  const std::string& runFolder() const { return run_; }

 private:
  struct Made {
    std::string held;  // below the run's folder, as the drive holds it
    mode_t mode;
    struct timespec mtime;
  };
  base::Error openRun();
  // Whether the history holds a run already, which a run that changed nothing would repeat.
  bool hasRuns();
  // The history folder `relDir` of this run, made as needed; -1 with errno on failure.
  int openFolder(std::string_view relDir);
  void remember(const std::string& rel, const std::string& held);

  int dstRoot_;
  std::string dst_;
  struct stat rootSt_ {};
  std::time_t started_;
  std::function<std::optional<FolderState>(std::string_view rel)> before_;
  const base::StoredNames* names_;
  std::string run_;  // the run's folder name, once made
  base::Fd runFd_;
  base::Fd historyFd_;
  mutable std::mutex mu_;
  std::vector<Made> made_;
  RunChanges changes_;
  int64_t kept_ = 0, keptBytes_ = 0;
};

// What pruning the history did.
struct Pruned {
  int64_t runs = 0;
  int64_t bytes = 0;  // the space it freed, as the file system counts it
  std::vector<std::string> names;
  bool mirrorFirst = false;  // the newest runs went too, to make room for the mirror
  base::Error err;  // the drive cannot take the run even without the history it may remove
};

// What a run will take on the drive: its bytes, and the entries (files, links, folders) it
// makes, which a drive may run out of first.
struct Need {
  Need(int64_t bytes, int64_t entries = 0) : bytes(bytes), entries(entries) {}
  int64_t bytes;
  int64_t entries;
};

// Removes the history runs older than `days`, oldest first; then, with `need`, while the drive
// has less free space than its bytes plus 5 % of its size, or (where the file system counts
// them) fewer free entries than it makes plus 5 % of all, the oldest runs but the newest, until
// it has; and when it still lacks the need itself, the rest of the history, the newest last. A
// drive that could not make room even so is left as it is, with the error, which says whether
// space or entries ran short. `now` is the clock. Takes the destination's lock first (ErrLocked
// while a run writes there).
Pruned pruneHistory(const std::string& dst, int64_t days, std::optional<Need> need,
                    std::time_t now);
// The same for the open destination folder `dstFd`, shown as `dst`: only what lies beneath it, on
// its own mount, is removed.
Pruned pruneHistoryAt(int dstFd, const std::string& dst, int64_t days, std::optional<Need> need,
                      std::time_t now);

// Removes the one run `run` of the backup in `dst` (its folder and its record), as a user asks,
// holding the destination's lock (refused with ErrLocked while a run writes there). Its record
// passes to the next run, what it kept now marked lost, so that the dates before it show what
// they held or say what is gone, never a later version. The space freed, measured.
std::expected<int64_t, base::Error> PruneRun(const std::string& dst, const std::string& run);
// The space the run `run` takes on the drive.
int64_t RunSize(const std::string& dst, const std::string& run);

}  // namespace kelvo::backup
