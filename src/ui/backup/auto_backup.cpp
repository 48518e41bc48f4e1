// When the remembered backup starts by itself: a plug-in of its drive or its schedule, held back by
// other work and by a low battery, always after a countdown that the user can stop.
#include "ui/backup/auto_backup.h"

#include "remember/last_run.h"
#include "remember/remember.h"
#include "ui/backup/backup_tab.h"
#include "ui/restore/restore_window.h"
#include "ui/widgets/clock.h"
#include "ui/widgets/util.h"
#include "words/last_run.h"

namespace kelvo::ui {

namespace {

constexpr double kLowBattery = 20;
constexpr std::time_t kVerifyRetry = 24 * 3600;
const char* const kNow = "now";
const char* const kCancel = "cancel";
const char* const kShow = "show";

}  // namespace

AutoBackup::AutoBackup(BackupTab* tab, config::Config& cfg, std::function<bool()> busy)
    : QObject(tab), tab_(tab), cfg_(cfg), busy_(std::move(busy)), plugIns_(tab->drivesSeen()) {
  buildNotice();
  buildRow();
  countdownNotice_ = new desktop::ActionNotice(this);
  connect(countdownNotice_, &desktop::ActionNotice::chosen, this,
          [this](const QString& key) { key == kNow ? startNow() : cancelCountdown(); });
  // The countdown needs a place where it can be stopped.
  connect(countdownNotice_, &desktop::ActionNotice::unavailable, this, &AutoBackup::windowWanted);
  reminderNotice_ = new desktop::ActionNotice(this);
  connect(reminderNotice_, &desktop::ActionNotice::chosen, this, [this](const QString& key) {
    if (key == kNow) startNow();
  });
  connect(reminderNotice_, &desktop::ActionNotice::unavailable, this,
          [](const QString& title, const QString& body) { desktop::notify(title, body); });
  damageNotice_ = new desktop::ActionNotice(this);
  connect(damageNotice_, &desktop::ActionNotice::chosen, this, [this](const QString& key) {
    if (key == kShow) emit windowWanted();
  });
  // Damage must reach the user: where no notice can say it, the window does.
  connect(damageNotice_, &desktop::ActionNotice::unavailable, this, &AutoBackup::windowWanted);
  connect(tab_, &BackupTab::verifyFoundDamage, this, &AutoBackup::damageFound);
  timer_.setInterval(1000);
  connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
  minutes_.setInterval(60 * 1000);
  connect(&minutes_, &QTimer::timeout, this, [this] { check(); });
  minutes_.start();
  // A settings file of an earlier version knows no start for the reminder to count from.
  if (remember::Complete(cfg_) && cfg_.RememberedAt == 0) {
    cfg_.RememberedAt = wallClock();
    saveSettings();
  }
  showLastRun();
}

bool AutoBackup::inSight() const {
  QWidget* w = tab_->window();
  return tab_->isVisible() && !w->isMinimized() && w->isActiveWindow();
}

bool AutoBackup::reachable() const {
  return remember::Complete(cfg_) && remember::Locate(cfg_, tab_->drivesSeen()).has_value();
}

QString AutoBackup::driveName() const {
  if (!cfg_.LastDstLabel.empty()) return qs(cfg_.LastDstLabel);
  return qs(cfg_.LastDstUUID.empty() ? cfg_.LastDst : cfg_.LastDstUUID);
}

QString AutoBackup::holdBack() const {
  if (busy_()) return "另一项任务正在进行";
  desktop::Power p = power_();
  if (p.known && p.onBattery && p.percent < kLowBattery) return "电池电量低于 20%";
  return "";
}

void AutoBackup::mountEvent(const std::vector<drives::Drive>& list) {
  const bool arrived = plugIns_.arrived(list, cfg_.LastDstUUID);
  if (counting() && !reachable()) {  // pulled out during the countdown
    stopCountdown();
    notice_->hide();
  }
  showLastRun();
  if (!arrived || cfg_.AutoBackup == config::Schedule::Off || !remember::Complete(cfg_)) return;
  // On a schedule, a plug-in catches up a run that was missed while the drive was out.
  if (cfg_.AutoBackup != config::Schedule::PlugIn && !remember::Due(cfg_, wallClock())) return;
  plugged();
}

void AutoBackup::plugged() {
  if (counting()) return;
  if (QString why = holdBack(); !why.isEmpty()) {
    return say(QString("已插入备份盘“%1”，但%2，本次不自动备份。").arg(driveName(), why), "关闭");
  }
  countDown(Why::PlugIn);
}

void AutoBackup::check() {
  const std::time_t now = wallClock();
  // kelvo-cli may have run the backup meanwhile.
  config::adoptNewerRun(cfg_, config::Load());
  showLastRun();
  remind(now);
  if (!counting() && now >= notBefore_ && remember::Due(cfg_, now) && reachable()) {
    // Held back quietly: the next look starts it once nothing holds it back any more.
    if (holdBack().isEmpty()) countDown(Why::Schedule);
    return;
  }
  verifyIfDue(now);
}

void AutoBackup::verifyIfDue(std::time_t now) {
  if (counting() || now < verifyNotBefore_ || !remember::VerifyDue(cfg_, now)) return;
  // Never beside a backup, another verify or other heavy work: the next look tries again.
  if (!holdBack().isEmpty() || tab_->running() || restoreWindowVerifies()) return;
  std::expected<std::string, base::Error> dst = remember::Locate(cfg_, tab_->drivesSeen());
  if (!dst) return;
  // One that ends without recording a verify (stopped, refused) is tried again a day later, not
  // at every look.
  verifyNotBefore_ = now + kVerifyRetry;
  tab_->verifyRemembered(*dst);
}

bool AutoBackup::restoreWindowVerifies() const {
  for (const RestoreWindow* w : tab_->window()->findChildren<RestoreWindow*>()) {
    if (w->verifying()) return true;
  }
  return false;
}

void AutoBackup::damageFound(const QString& summary) {
  QString title = QString("备份“%1”校验发现问题").arg(driveName());
  tab_->log(title);
  damageNotice_->show(title, summary + "\n详情见备份页面的日志。", {{kShow, "查看"}}, -1);
}

void AutoBackup::countDown(Why why) {
  why_ = why;
  left_ = countdownSeconds_;
  notified_ = false;
  timer_.start();
  tick();
}

void AutoBackup::tick() {
  if (left_ <= 0) return fire();
  QString text =
      why_ == Why::PlugIn
          ? QString("已插入备份盘“%1”，%2 秒后开始自动备份。").arg(driveName()).arg(left_)
          : QString("按计划（%1）备份到“%2”，%3 秒后开始。")
                .arg(words::scheduleName(cfg_.AutoBackup), driveName())
                .arg(left_);
  say(text, "取消");
  emit toolTipChanged(QString("Kelvo：%1 秒后自动备份到“%2”").arg(left_).arg(driveName()));
  if (!notified_ && !inSight()) {
    notified_ = true;
    countdownNotice_->show("Kelvo 自动备份", text, {{kNow, "立即备份"}, {kCancel, "取消"}},
                           left_ * 1000);
  }
  --left_;
}

void AutoBackup::stopCountdown() {
  timer_.stop();
  countdownNotice_->close();
  showLastRun();
}

void AutoBackup::fire() {
  stopCountdown();
  notice_->hide();
  if (QString why = holdBack(); !why.isEmpty()) {
    return say(QString("%1，本次不自动备份“%2”。").arg(why, driveName()), "关闭");
  }
  if (!reachable()) return;
  tab_->log(why_ == Why::PlugIn
                ? "已插入备份盘 " + driveName() + "，自动备份开始"
                : QString("按计划（%1）自动备份开始").arg(words::scheduleName(cfg_.AutoBackup)));
  tab_->startRemembered();
}

void AutoBackup::startNow() {
  if (counting()) return fire();
  if (!remember::Complete(cfg_)) return;
  if (!reachable())
    return say(QString("备份盘“%1”未连接，请插入后再备份。").arg(driveName()), "关闭");
  why_ = Why::Schedule;
  fire();
}

void AutoBackup::cancelCountdown() {
  stopCountdown();
  notice_->hide();
  tab_->log("已取消本次自动备份");
  // Asked again at the next look, the user would be asked every minute.
  notBefore_ = wallClock() + remember::Interval(cfg_.AutoBackup);
}

void AutoBackup::runEnded() {
  showLastRun();
}

void AutoBackup::remind(std::time_t now) {
  std::optional<int64_t> days = remember::ReminderDue(cfg_, now);
  if (!days) return;
  cfg_.LastReminder = now;
  saveSettings();
  QString title = QString("已有 %1 天没有备份到“%2”").arg(*days).arg(driveName());
  QString body = lastRunText();
  std::vector<desktop::NoticeAction> actions;
  if (reachable()) {
    actions.push_back({kNow, "立即备份"});
  } else {
    body += "\n插入备份盘后即可备份。";
  }
  tab_->log(title);
  reminderNotice_->show(title, body, actions, -1);
}

}  // namespace kelvo::ui
