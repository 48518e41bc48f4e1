#pragma once

#include <cstdint>
#include <ctime>
#include <expected>
#include <string>
#include <vector>

#include "backup/mirror.h"
#include "base/cancel.h"
#include "base/error.h"

// Seeing and getting back what a backup holds: the current mirror and each run of its history.
namespace kelvo::backup {

// One version of a backup: the current mirror, or the history of one run (what that run
// replaced or removed).
struct Version {
  std::string Name;       // "" for the current backup, else the run's folder name
  std::time_t When = 0;   // the run's start; for the current backup, its last change
  int64_t Entries = 0;    // files, links and folders in it
  int64_t Bytes = 0;
};

// The current backup first, then the history runs, newest first, with what each holds.
std::expected<std::vector<Version>, base::Error> ListVersions(const std::string& dst,
                                                              const base::CancelToken& cancel = {});

// One entry of a version.
struct VersionEntry {
  std::string Rel;
  mode_t Mode = 0;
  int64_t Size = 0;
  std::time_t Modified = 0;
  int32_t ModifiedNsec = 0;
  std::string Stored;  // the path the drive holds it under, where that is not Rel
};

// The entries of `version` ("" for the current backup), in the order of the tree.
std::expected<std::vector<VersionEntry>, base::Error> ListEntries(
    const std::string& dst, const std::string& version, const base::CancelToken& cancel = {});

// Where the version `version` of `rel` is, when it has one.
struct PathVersion {
  std::string Version;  // as in Version::Name
  std::time_t When = 0;
  VersionEntry Entry;
};

// The versions of one path, the current one first, then the history's, newest first.
std::vector<PathVersion> VersionsOfPath(const std::string& dst, const std::string& rel);

// The source folder the backup in `dst` was last made from, as its runs with history record it;
// "" when none is known.
std::string OriginOf(const std::string& dst);

// The backup as it stood after one run: every entry at the version it had then (the mirror where
// unchanged since, else the copy a later run kept), what later runs made left out and what they
// removed put back.
struct AsOfEntry {
  VersionEntry Entry;
  std::string Version;  // where that version lies: "" for the current backup, else a run
  // The entry stood there then, but its version went with a history run deleted since: only its
  // path is known (Mode 0), and it cannot be restored as of that date.
  bool Gone = false;
};

// The run a date or run name picks: the run itself, or the last run at or before the date (local
// time as "YYYY-MM-DD" (the end of that day), "YYYY-MM-DD HH:MM[:SS]" or "YYYY-MM-DDTHH:MM:SS").
std::expected<std::string, base::Error> RunAsOf(const std::string& dst, const std::string& when);
// The whole backup as it stood after the run `run`, in the order of the tree; with `under`, only
// that entry and what lies below it. Entries whose version is gone are listed as such: never a
// later version in their place.
std::expected<std::vector<AsOfEntry>, base::Error> ListAsOf(const std::string& dst,
                                                            const std::string& run,
                                                            const std::string& under = "",
                                                            const base::CancelToken& cancel = {});

// The mark a copy restored beside what stands at the target takes after its name, from the
// version's date and which such copy it is (1, 2, …): the words of whoever asks for the restore.
using CopyMark = std::string (*)(const std::string& date, int n);

struct RestoreRequest {
  std::string Dst;      // the backup
  std::string Version;  // "" for the current backup
  std::string Rel;      // the entry to restore
  std::string To;       // the folder to restore into; "" for where it came from
  // A run: the entry as the backup held it after that run, a folder with every entry inside at
  // the version it had then (Version is not used).
  std::string AsOf;
  // The original place as this machine knows it for this backup (its remembered source, or one
  // the user confirmed). Without To, a restore goes only there, and only while the backup's own
  // record names the same folder: a drive prepared elsewhere names whatever it likes.
  std::string KnownOrigin;
  // Without one, a copy is marked " DATE", " DATE 2", ….
  CopyMark Mark = nullptr;
};

// A restore to the original place that this machine does not know for the backup.
inline const base::Error ErrOriginUnconfirmed = base::Error::make(ErrorKind::OriginUnconfirmed);

struct RestoreResult {
  std::string RestoredTo;  // the path the entry was restored to
  Stats stats;
  base::Error err;
  bool Recorded = false;  // its bits, owners, times and attributes came from the backup's record
};

// Copies the entry back with the mirror's safe copy (modes, times, links, nothing half written
// under a real name). What stands at the target keeps its place: the copy then takes the name
// NAME, the request's mark of the version's date, and NAME's extension. `o` gives progress,
// cancellation and threads.
RestoreResult Restore(const RestoreRequest& req, const Options& o);

}  // namespace kelvo::backup
