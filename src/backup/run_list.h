#pragma once

#include <cstdint>
#include <ctime>
#include <expected>
#include <string>
#include <vector>

#include "base/cancel.h"
#include "base/error.h"

namespace kelvo::backup {

// One run of a backup's history, seen as a date the backup can be shown and restored as of.
struct RunInfo {
  std::string Name;       // the run's folder name, as RunAsOf, ListAsOf and PruneRun take it
  std::time_t When = 0;   // its start
  int Seq = 1;            // its place among the runs of the same second
  bool Recorded = false;  // it recorded what it changed (runs of older backups did not)
  // What it replaced or removed, kept whole in its folder, and what it made where nothing stood;
  // a folder counts once with all it holds. An unrecorded run: the files and links it kept.
  int64_t Kept = 0;
  int64_t Added = 0;
  int64_t Bytes = 0;  // the space its folder takes on the drive, as RunSize counts it
};

// The runs of the backup in `dst`, newest first, with what each changed; none for a backup
// without history.
std::expected<std::vector<RunInfo>, base::Error> ListRuns(const std::string& dst,
                                                          const base::CancelToken& cancel = {});

}  // namespace kelvo::backup
