#include "remember/last_run.h"

#include <algorithm>

#include "base/path.h"
#include "remember/remember.h"

namespace kelvo::remember {

namespace {

constexpr std::time_t kHour = 3600, kDay = 24 * kHour;

// The same backup: the same source into the same place (on a drive: the same drive and folder,
// wherever it was mounted).
bool sameDefinition(const config::Config& a, const config::Config& b) {
  if (a.LastSrc != b.LastSrc || a.LastDstUUID != b.LastDstUUID) return false;
  return a.LastDstUUID.empty() ? a.LastDst == b.LastDst : a.LastDstFolder == b.LastDstFolder;
}

}  // namespace

void Remember(config::Config& cfg, const std::string& src, const std::string& dst,
              const std::vector<drives::Drive>& drives, std::time_t now) {
  const config::Config before = cfg;
  cfg.LastSrc = src;
  SetDestination(cfg, dst, drives);
  Remembered(cfg, before, now);
}

void Remembered(config::Config& cfg, const config::Config& before, std::time_t now) {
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
}

bool IsRemembered(const config::Config& cfg, const std::string& src, const std::string& dst,
                  const std::vector<drives::Drive>& drives) {
  if (!Complete(cfg) || base::path::clean(src) != base::path::clean(cfg.LastSrc)) return false;
  std::expected<std::string, base::Error> at = Locate(cfg, drives);
  return at && base::path::clean(*at) == base::path::clean(dst);
}

void RecordRun(config::Config& cfg, const backup::Stats& st, const base::Error& err,
               std::time_t now) {
  using config::RunOutcome;
  cfg.LastRunTime = now;
  cfg.LastRunFailed = err ? 0 : st.Failed;
  if (base::isError(err, base::cancelledError())) {
    cfg.LastRunOutcome = RunOutcome::Cancelled;
  } else if (err) {
    cfg.LastRunOutcome = RunOutcome::Error;
  } else {
    cfg.LastRunOutcome = st.Failed > 0 ? RunOutcome::DoneWithFailures : RunOutcome::Done;
    cfg.LastSuccess = now;
  }
}

std::time_t Interval(config::Schedule s) {
  return s == config::Schedule::Hourly ? kHour : s == config::Schedule::Daily ? kDay : 0;
}

bool Due(const config::Config& cfg, std::time_t now) {
  const std::time_t every = Interval(cfg.AutoBackup);
  if (every == 0 || !Complete(cfg)) return false;
  if (cfg.LastRunTime <= 0) return true;
  const std::time_t since = now - cfg.LastRunTime;
  // A clock set back far (a wrong date corrected) would otherwise hold every run back as long.
  return since >= every || since < -every;
}

std::optional<int64_t> ReminderDue(const config::Config& cfg, std::time_t now) {
  if (!cfg.Remind || cfg.RemindDays <= 0 || cfg.AutoBackup == config::Schedule::Off ||
      !Complete(cfg)) {
    return std::nullopt;
  }
  const int64_t since = std::max(cfg.LastSuccess, cfg.RememberedAt);
  if (since <= 0 || now < since) return std::nullopt;
  const int64_t days = (now - since) / kDay;
  if (days < cfg.RemindDays) return std::nullopt;
  if (cfg.LastReminder > 0 && now >= cfg.LastReminder && now - cfg.LastReminder < kDay) {
    return std::nullopt;
  }
  return days;
}

}  // namespace kelvo::remember
