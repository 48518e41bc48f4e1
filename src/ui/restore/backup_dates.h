#pragma once

#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "backup/run_list.h"

namespace kelvo::ui {

// One date the backup can be seen as: a run of its history, or, for a backup without history,
// the current backup alone.
struct BackupDate {
  std::string run;       // "" for the current backup of a backup without history
  QString title;         // "2026-12-09 14:02 的备份"
  QString detail;        // what the run changed and the room its history takes
  bool current = false;  // the newest: the backup as it stands now
  int64_t kept = 0;      // what the run replaced or removed
  int64_t bytes = 0;     // the space its folder takes

  // The title as the list shows it: the newest run marked "（当前）".
  QString shown() const { return current && !run.empty() ? title + "（当前）" : title; }
};

// The dates of a backup from its runs (newest first): a title to the minute, to the second where
// two runs share a minute, with the run's number where they share a second.
std::vector<BackupDate> backupDates(const std::vector<backup::RunInfo>& runs);
// "共 N 个备份日期", or that there is no history yet.
QString datesSummary(size_t runs);

}  // namespace kelvo::ui
