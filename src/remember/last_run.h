#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "backup/mirror.h"
#include "backup/verify.h"
#include "base/error.h"
#include "config/config.h"
#include "drives/drives.h"

// The remembered backup over time: which runs are its own, how its last one went, when it is due
// again by its schedule, and when it has gone too long without a backup. Shared by the window and
// kelvo-cli; `now` is the caller's clock (seconds since the epoch).
namespace kelvo::remember {

// Makes `src` → `dst` the remembered backup. Another source or destination than before starts a
// new backup with no runs of its own yet.
void Remember(config::Config& cfg, const std::string& src, const std::string& dst,
              const std::vector<drives::Drive>& drives, std::time_t now);
// After the definition's fields were set some other way: the same rule, against `before`.
void Remembered(config::Config& cfg, const config::Config& before, std::time_t now);

// True when a run of `src` into `dst` is the remembered backup (wherever its drive is mounted).
bool IsRemembered(const config::Config& cfg, const std::string& src, const std::string& dst,
                  const std::vector<drives::Drive>& drives);

// True when `dst` is where the remembered backup's destination is now (wherever its drive is
// mounted), whatever the source: a verify reads the destination alone.
bool IsRememberedDestination(const config::Config& cfg, const std::string& dst,
                             const std::vector<drives::Drive>& drives);

// Records how a run of the remembered backup ended at `now`.
void RecordRun(config::Config& cfg, const backup::Stats& st, const base::Error& err,
               std::time_t now);

// Records a verify of the remembered backup that ended at `now`: what it left wrong (a mended
// entry is no longer wrong).
void RecordVerify(config::Config& cfg, const backup::VerifyResult& r, std::time_t now);

// The time between two runs of a schedule that has one (every hour, every day); 0 otherwise.
std::time_t Interval(config::Schedule s);
// True when the schedule wants a run now: its interval has passed since the last run (or there
// was none). A plug-in is due by itself with the plug-in schedule.
bool Due(const config::Config& cfg, std::time_t now);

// True when the remembered backup should read itself back now: the monthly verify on, a backup
// remembered, and a month since its last verify (or, never verified, since it was remembered).
bool VerifyDue(const config::Config& cfg, std::time_t now);

// The days without a successful backup when a reminder is due now: reminders on (and backups by
// themselves too), a definition remembered, at least RemindDays days since the last run that
// finished (or since the backup was remembered), and no reminder in the last day.
std::optional<int64_t> ReminderDue(const config::Config& cfg, std::time_t now);

}  // namespace kelvo::remember
