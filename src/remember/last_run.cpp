/*
 * Keeps the history of the remembered backup in the Config and decides from it what is due.
 * Remember and Remembered set the definition and clear the history when it changes. RecordRun and
 * RecordVerify store the times that Due, VerifyDue and ReminderDue compare with `now`; a time of 0
 * stands for something that has not happened yet.
 */
#include "remember/last_run.h"

#include <algorithm>

#include "base/path.h"
#include "remember/remember.h"

namespace kelvo::remember {

namespace {

constexpr std::time_t kHour = 3600, kDay = 24 * kHour;
constexpr std::time_t kVerifyEvery = 30 * kDay;

// The same backup: the same source into the same place (on a drive: the same drive and folder,
// wherever it was mounted).
bool sameDefinition(const config::Config& a, const config::Config& b) {
  if (a.LastSrc != b.LastSrc || a.LastDstUUID != b.LastDstUUID) return false;
  return a.LastDstUUID.empty() ? a.LastDst == b.LastDst : a.LastDstFolder == b.LastDstFolder;
}

}  // namespace

void Remember(config::Config& cfg, const std::string& src, const std::string& dst,
              const std::vector<drives::Drive>& drives, std::time_t now) {
  // Copied before the fields change, as Remembered compares the old definition with the new.
  const config::Config before = cfg;
  cfg.LastSrc = src;
  SetDestination(cfg, dst, drives);
  Remembered(cfg, before, now);
}

void Remembered(config::Config& cfg, const config::Config& before, std::time_t now) {
  // An incomplete `before` was no backup to carry on, so its history is cleared even when the
  // fields agree.
  if (sameDefinition(cfg, before) && Complete(before)) {
    if (cfg.RememberedAt == 0) cfg.RememberedAt = now;
    return;
  }
  cfg.RememberedAt = now;
  cfg.LastRunTime = 0;
  cfg.LastRunOutcome = config::RunOutcome::None;
  cfg.LastRunFailed = 0;
  cfg.LastSuccess = 0;
  cfg.LastReminder = 0;
  cfg.LastVerifyTime = 0;
  cfg.LastVerifyProblems = 0;
}

bool IsRememberedDestination(const config::Config& cfg, const std::string& dst,
                             const std::vector<drives::Drive>& drives) {
  if (!Complete(cfg)) return false;
  std::expected<std::string, base::Error> at = Locate(cfg, drives);
  return at && base::path::clean(*at) == base::path::clean(dst);
}

bool IsRemembered(const config::Config& cfg, const std::string& src, const std::string& dst,
                  const std::vector<drives::Drive>& drives) {
  return base::path::clean(src) == base::path::clean(cfg.LastSrc) &&
         IsRememberedDestination(cfg, dst, drives);
}

void RecordRun(config::Config& cfg, const backup::Stats& st, const base::Error& err,
               std::time_t now) {
  using config::RunOutcome;
  // Set for a cancelled or failed run too, so Due waits a full interval before the next try.
  cfg.LastRunTime = now;
  cfg.LastRunFailed = err ? 0 : st.Failed;
  if (base::isError(err, base::cancelledError())) {
    cfg.LastRunOutcome = RunOutcome::Cancelled;
  } else if (err) {
    cfg.LastRunOutcome = RunOutcome::Error;
  } else {
    cfg.LastRunOutcome = st.Failed > 0 ? RunOutcome::DoneWithFailures : RunOutcome::Done;
    // A run with failed entries also counts here, so it holds off the reminder.
    cfg.LastSuccess = now;
  }
}

void RecordVerify(config::Config& cfg, const backup::VerifyResult& r, std::time_t now) {
  cfg.LastVerifyTime = now;
  // 2 damaged and 1 missing with 2 repaired leave 1 problem.
  cfg.LastVerifyProblems =
      std::max<int64_t>(0, r.Damaged + r.Missing + r.Unreadable + r.Unrecorded - r.Repaired);
}

std::time_t Interval(config::Schedule s) {
  return s == config::Schedule::Hourly ? kHour : s == config::Schedule::Daily ? kDay : 0;
}

bool Due(const config::Config& cfg, std::time_t now) {
  const std::time_t every = Interval(cfg.AutoBackup);
  if (every == 0 || !Complete(cfg)) return false;
  if (cfg.LastRunTime <= 0) return true;
  // Hourly: 3600 seconds since the last run is due, -600 waits, -3601 is due again.
  const std::time_t since = now - cfg.LastRunTime;
  // A clock set back far (a wrong date corrected) would otherwise hold every run back as long.
  return since >= every || since < -every;
}

bool VerifyDue(const config::Config& cfg, std::time_t now) {
  if (!cfg.AutoVerify || !Complete(cfg)) return false;
  const std::time_t since = cfg.LastVerifyTime > 0 ? cfg.LastVerifyTime : cfg.RememberedAt;
  // With neither time known there is nothing to count from.
  if (since <= 0) return false;
  // A clock set back far would otherwise hold the verify back as long.
  return now - since >= kVerifyEvery || since - now > kVerifyEvery;
}

std::optional<int64_t> ReminderDue(const config::Config& cfg, std::time_t now) {
  if (!cfg.Remind || cfg.RemindDays <= 0 || cfg.AutoBackup == config::Schedule::Off ||
      !Complete(cfg)) {
    return std::nullopt;
  }
  const int64_t since = std::max(cfg.LastSuccess, cfg.RememberedAt);
  if (since <= 0 || now < since) return std::nullopt;
  // Whole days, rounded down: 6 days and 23 hours give 6, too few for RemindDays 7.
  const int64_t days = (now - since) / kDay;
  if (days < cfg.RemindDays) return std::nullopt;
  // LastReminder is only read here: until a new time is stored in it, the reminder stays due. One
  // later than `now` does not hold it back.
  if (cfg.LastReminder > 0 && now >= cfg.LastReminder && now - cfg.LastReminder < kDay) {
    return std::nullopt;
  }
  return days;
}

}  // namespace kelvo::remember
