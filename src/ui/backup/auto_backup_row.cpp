// The remembered backup's place in the backup view: the countdown's notice over the log, and the
// row of its options (the schedule, the login item, the reminder) with the age of its last run.
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "remember/last_run.h"
#include "remember/remember.h"
#include "ui/backup/auto_backup.h"
#include "ui/backup/backup_tab.h"
#include "ui/desktop/autostart.h"
#include "ui/widgets/clock.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/util.h"

namespace kelvo::ui {

namespace {

// The schedule box's entries, in order.
constexpr config::Schedule kSchedules[] = {config::Schedule::PlugIn, config::Schedule::Hourly,
                                           config::Schedule::Daily, config::Schedule::Off};

}  // namespace

void AutoBackup::buildNotice() {
  notice = new QFrame;
  notice->setFrameShape(QFrame::StyledPanel);
  notice->setAccessibleName("自动备份提示");
  noticeLabel = new QLabel;
  noticeLabel->setWordWrap(true);
  noticeBtn = new QPushButton("取消");
  auto* row = new QHBoxLayout(notice);
  row->addWidget(noticeLabel, 1);
  row->addWidget(noticeBtn);
  notice->hide();
  connect(noticeBtn, &QPushButton::clicked, this, [this] {
    if (counting()) return cancelCountdown();
    notice->hide();
  });
  // Over the top of the log: the form keeps its place, so a click lands where it was aimed.
  notice->setAutoFillBackground(true);
  tab_->logArea->addWidget(notice, 0, 0, Qt::AlignTop);
}

void AutoBackup::buildRow() {
  scheduleBox = new QComboBox;
  scheduleBox->setAccessibleName("自动备份");
  for (config::Schedule s : kSchedules) scheduleBox->addItem(remember::ScheduleName(s));
  scheduleBox->setCurrentIndex(
      static_cast<int>(std::find(std::begin(kSchedules), std::end(kSchedules), cfg_.AutoBackup) -
                       std::begin(kSchedules)));
  scheduleBox->setToolTip(
      "记住的备份何时自动运行（Kelvo 在托盘中运行时也会）：插入备份盘时；或备份盘连接期间每小时、"
      "每天一次，备份盘不在时错过的备份在下次插入时补上。用电池且电量低于 20% 时不自动备份");
  auto* title = new QLabel("自动备份：");
  title->setBuddy(scheduleBox);
  loginCheck = new QCheckBox("登录时启动");
  loginCheck->setToolTip("登录后在托盘中启动 Kelvo，以便自动备份");
  loginCheck->setChecked(cfg_.StartAtLogin);
  remindCheck = new QCheckBox("未备份时每天提醒：");
  remindCheck->setChecked(cfg_.Remind);
  remindDays = new QSpinBox;
  remindDays->setRange(1, 365);
  remindDays->setPrefix("超过 ");
  remindDays->setSuffix(" 天");
  remindDays->setValue(static_cast<int>(std::clamp<int64_t>(cfg_.RemindDays, 1, 365)));
  remindDays->setAccessibleName("提醒前的天数");
  lastLabel = new QLabel;
  lastLabel->setAccessibleName("上次备份");

  auto* row = new QHBoxLayout;
  row->addWidget(title);
  row->addWidget(scheduleBox);
  row->addWidget(loginCheck);
  row->addWidget(remindCheck);
  row->addWidget(remindDays);
  row->addStretch(1);
  row->addWidget(lastLabel);
  QVBoxLayout* options = tab_->optionsLayout;
  options->insertLayout(options->indexOf(tab_->verifyHash) + 1, row);

  connect(scheduleBox, &QComboBox::activated, this,
          [this](int at) { setSchedule(kSchedules[std::clamp(at, 0, 3)]); });
  connect(loginCheck, &QCheckBox::toggled, this, [this](bool on) { setLoginStart(on); });
  connect(remindCheck, &QCheckBox::toggled, this, [this](bool on) {
    cfg_.Remind = on;
    saveSettings();
    showLastRun();
  });
  connect(remindDays, &QSpinBox::valueChanged, this, [this](int days) {
    cfg_.RemindDays = days;
    saveSettings();
  });
}

void AutoBackup::setSchedule(config::Schedule s) {
  if (cfg_.AutoBackup == s) return;
  cfg_.AutoBackup = s;
  notBefore_ = 0;
  if (s == config::Schedule::Off && counting()) cancelCountdown();
  saveSettings();
  showLastRun();
  if (onOptionChanged) onOptionChanged();
}

void AutoBackup::setLoginStart(bool on) {
  if (base::Error err = setStartAtLogin(on, QCoreApplication::applicationFilePath())) {
    QSignalBlocker quiet(loginCheck);
    loginCheck->setChecked(!on);
    return dialogs::warning(tab_->win, "登录时启动", qs(err.message()));
  }
  cfg_.StartAtLogin = on;
  saveSettings();
  if (onOptionChanged) onOptionChanged();
}

void AutoBackup::saveSettings() {
  if (base::Error err = cfg_.Save()) tab_->log("无法保存设置：" + qs(err.message()));
}

QString AutoBackup::lastRunText() const {
  if (!remember::Complete(cfg_)) return "";
  return qs(remember::LastRunText(cfg_, wallClock()));
}

void AutoBackup::showLastRun() {
  const bool on = cfg_.AutoBackup != config::Schedule::Off;
  remindCheck->setEnabled(on);  // reminders go with the backups by themselves
  remindDays->setEnabled(on && cfg_.Remind);
  QString last = lastRunText();
  lastLabel->setText(last.isEmpty() ? "还没有记住的备份" : last);
  QString what = "设置好源目录和目标位置后点击“记住此备份”";
  if (remember::Complete(cfg_)) {
    what = "记住的备份：" + qs(cfg_.LastSrc) + " → “" + driveName() + "”" +
           (cfg_.LastDstUUID.empty() || cfg_.LastDstFolder.empty() ? ""
                                                                   : "/" + qs(cfg_.LastDstFolder));
  }
  lastLabel->setToolTip(oneLine(what));
  if (onToolTip && !counting()) onToolTip(last.isEmpty() ? "Kelvo" : "Kelvo\n" + last);
}

void AutoBackup::say(const QString& text, const char* button) {
  noticeLabel->setText(text);
  noticeBtn->setText(button);
  notice->show();
}

}  // namespace kelvo::ui
