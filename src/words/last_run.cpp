/*
 * Words the remembered backup's last run, last verify and schedule from the settings. The caller
 * passes the current time, so the same input gives the same text.
 */
#include "words/last_run.h"

#include "base/format.h"

namespace kelvo::words {

namespace {

constexpr std::time_t kHour = 3600, kDay = 24 * kHour;

const char* outcomeText(const config::Config& cfg) {
  switch (cfg.LastRunOutcome) {
    case config::RunOutcome::Done:
      return "成功";
    case config::RunOutcome::Cancelled:
      return "已取消";
    case config::RunOutcome::Error:
      return "出错";
    // lastRunText() words a run with failures itself, as it needs their number. None gives an
    // empty text, which leaves the brackets out.
    case config::RunOutcome::DoneWithFailures:
    case config::RunOutcome::None:
      break;
  }
  return "";
}

}  // namespace

std::string ago(std::time_t then, std::time_t now) {
  // Divisions round down, so 7199 seconds is 1 hour. A time in the future gives a negative span
  // and reads as just now.
  const long long d = static_cast<long long>(now - then);
  if (d < 60) return "刚刚";
  if (d < kHour) return base::format("%lld 分钟前", d / 60);
  if (d < kDay) return base::format("%lld 小时前", d / kHour);
  return base::format("%lld 天前", d / kDay);
}

std::string lastRunText(const config::Config& cfg, std::time_t now) {
  // Zero or less stands for no run at all, whatever the outcome field says.
  if (cfg.LastRunTime <= 0) return "从未备份";
  std::string text = "上次备份：" + ago(cfg.LastRunTime, now);
  if (cfg.LastRunOutcome == config::RunOutcome::DoneWithFailures) {
    return text + base::format("（有 %lld 项失败）", static_cast<long long>(cfg.LastRunFailed));
  }
  std::string outcome = outcomeText(cfg);
  return outcome.empty() ? text : text + "（" + outcome + "）";
}

std::string lastVerifyText(const config::Config& cfg, std::time_t now) {
  if (cfg.LastVerifyTime <= 0) return "";
  std::string text = "上次校验：" + ago(cfg.LastVerifyTime, now);
  if (cfg.LastVerifyProblems <= 0) return text + "（完好）";
  return text +
         base::format("（发现 %lld 项问题）", static_cast<long long>(cfg.LastVerifyProblems));
}

const char* scheduleName(config::Schedule s) {
  switch (s) {
    case config::Schedule::PlugIn:
      return "插入时";
    case config::Schedule::Hourly:
      return "每小时";
    case config::Schedule::Daily:
      return "每天";
    case config::Schedule::Off:
      break;
  }
  // Also the answer for a value outside the enumeration.
  return "关闭";
}

}  // namespace kelvo::words
