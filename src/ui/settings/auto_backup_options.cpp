/*
 * Binds a row of controls to the settings object cfg_. The constructor sets the controls from cfg_
 * and connects them afterwards; from then on a change goes into cfg_, is saved at once, and for
 * the schedule, the login start and the reminder switch is then announced by a signal. Starting at
 * login differs: the system's setting is changed first, and cfg_ follows if that worked.
 * showLastRun refreshes the status line and which reminder controls can be used.
 */
#include "ui/settings/auto_backup_options.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <algorithm>
#include <iterator>

#include "remember/last_run.h"
#include "ui/settings/autostart.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/util.h"
#include "words/last_run.h"
#include "words/say.h"

namespace kelvo::ui {

namespace {

// The schedule box's entries, in order.
constexpr config::Schedule kSchedules[] = {config::Schedule::PlugIn, config::Schedule::Hourly,
                                           config::Schedule::Daily, config::Schedule::Off};

}  // namespace

// cfg_ is a reference, so the settings must outlive this widget. The signals are connected last,
// so that filling in the stored values neither saves nor announces anything.
AutoBackupOptions::AutoBackupOptions(config::Config& cfg, QWidget* parent)
    : QWidget(parent), cfg_(cfg) {
  scheduleBox_ = new QComboBox;
  scheduleBox_->setAccessibleName("自动备份");
  for (config::Schedule s : kSchedules) scheduleBox_->addItem(words::scheduleName(s));
  // The position in kSchedules is the position in the box: Daily gives index 2.
  scheduleBox_->setCurrentIndex(
      static_cast<int>(std::find(std::begin(kSchedules), std::end(kSchedules), cfg_.AutoBackup) -
                       std::begin(kSchedules)));
  scheduleBox_->setToolTip(
      "记住的备份何时自动运行（Kelvo 在托盘中运行时也会）：插入备份盘时；或备份盘连接期间每小时、"
      "每天一次，备份盘不在时错过的备份在下次插入时补上。用电池且电量低于 20% 时不自动备份");
  auto* title = new QLabel("自动备份：");
  title->setBuddy(scheduleBox_);
  loginCheck_ = new QCheckBox("登录时启动");
  loginCheck_->setToolTip("登录后在托盘中启动 Kelvo，以便自动备份");
  loginCheck_->setChecked(cfg_.StartAtLogin);
  remindCheck_ = new QCheckBox("未备份时每天提醒：");
  remindCheck_->setChecked(cfg_.Remind);
  remindDays_ = new QSpinBox;
  remindDays_->setRange(1, 365);
  remindDays_->setPrefix("超过 ");
  remindDays_->setSuffix(" 天");
  // Clamped as int64_t before the cast to int, so a huge stored number cannot wrap. 0 shows as 1
  // and 1000 as 365; cfg_ keeps its value until the user changes the box.
  remindDays_->setValue(static_cast<int>(std::clamp<int64_t>(cfg_.RemindDays, 1, 365)));
  remindDays_->setAccessibleName("提醒前的天数");
  verifyCheck_ = new QCheckBox("每月自动校验");
  verifyCheck_->setToolTip(
      "备份盘连接期间，每月读回一次记住的备份（包括历史版本），与备份时记下的校验值比较；"
      "只在发现损坏或缺失的文件时通知");
  verifyCheck_->setChecked(cfg_.AutoVerify);
  lastLabel_ = new QLabel;
  lastLabel_->setAccessibleName("上次备份");

  // The options on a line; how the last backup and the last verify went on the line under them,
  // where both have room.
  auto* lines = new QVBoxLayout(this);
  lines->setContentsMargins(0, 0, 0, 0);
  auto* row = new QHBoxLayout;
  row->addWidget(title);
  row->addWidget(scheduleBox_);
  row->addWidget(loginCheck_);
  row->addWidget(remindCheck_);
  row->addWidget(remindDays_);
  row->addWidget(verifyCheck_);
  row->addStretch(1);
  lines->addLayout(row);
  lines->addWidget(lastLabel_);

  // activated comes from the user's choice, not from setCurrentIndex. The clamp keeps the index
  // within the four schedules.
  connect(scheduleBox_, &QComboBox::activated, this,
          [this](int at) { chooseSchedule(kSchedules[std::clamp(at, 0, 3)]); });
  connect(loginCheck_, &QCheckBox::toggled, this, &AutoBackupOptions::chooseLoginStart);
  connect(remindCheck_, &QCheckBox::toggled, this, [this](bool on) {
    cfg_.Remind = on;
    save();
    emit reminderChanged();
  });
  connect(verifyCheck_, &QCheckBox::toggled, this, [this](bool on) {
    cfg_.AutoVerify = on;
    save();
  });
  connect(remindDays_, &QSpinBox::valueChanged, this, [this](int days) {
    cfg_.RemindDays = days;
    save();
  });
}

// The reminder's controls are set from cfg_ here alone, so it has to be called again after the
// schedule or the reminder switch changes.
void AutoBackupOptions::showLastRun(const QString& last, const QString& what) {
  const bool on = cfg_.AutoBackup != config::Schedule::Off;
  remindCheck_->setEnabled(on);  // reminders go with the backups by themselves
  remindDays_->setEnabled(on && cfg_.Remind);
  lastLabel_->setText(last.isEmpty() ? "还没有记住的备份" : last);
  lastLabel_->setToolTip(oneLine(what));
}

void AutoBackupOptions::chooseSchedule(config::Schedule s) {
  // activated also fires when the same entry is picked again; that neither writes nor announces.
  if (cfg_.AutoBackup == s) return;
  cfg_.AutoBackup = s;
  save();
  emit scheduleChanged(s);
}

void AutoBackupOptions::chooseLoginStart(bool on) {
  if (base::Error err = setStartAtLogin(on, QCoreApplication::applicationFilePath())) {
    // Without the blocker, setting the box back would emit toggled and call chooseLoginStart again
    // with the opposite value. cfg_ is untouched at this point.
    QSignalBlocker quiet(loginCheck_);
    loginCheck_->setChecked(!on);
    return dialogs::warning(window(), "登录时启动", qs(words::say(err)));
  }
  cfg_.StartAtLogin = on;
  save();
  emit startAtLoginChanged(on);
}

// A failed write is reported but not undone: cfg_ keeps the new value, and the caller goes on to
// its own signal.
void AutoBackupOptions::save() {
  if (base::Error err = cfg_.Save()) emit saveFailed(qs(words::say(err)));
}

}  // namespace kelvo::ui
