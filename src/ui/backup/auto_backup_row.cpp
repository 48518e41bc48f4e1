// The remembered backup's place in the backup view: the countdown's notice over the log, and the
// row of its options (settings/auto_backup_options.*) among the form's, with the age of its last
// run.
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "remember/last_run.h"
#include "remember/remember.h"
#include "ui/backup/auto_backup.h"
#include "ui/backup/backup_tab.h"
#include "ui/settings/auto_backup_options.h"
#include "ui/widgets/clock.h"
#include "ui/widgets/util.h"
#include "words/last_run.h"
#include "words/say.h"

namespace kelvo::ui {

void AutoBackup::buildNotice() {
  notice_ = new QFrame;
  notice_->setFrameShape(QFrame::StyledPanel);
  notice_->setAccessibleName("自动备份提示");
  noticeLabel_ = new QLabel;
  noticeLabel_->setWordWrap(true);
  noticeBtn_ = new QPushButton("取消");
  auto* row = new QHBoxLayout(notice_);
  row->addWidget(noticeLabel_, 1);
  row->addWidget(noticeBtn_);
  notice_->hide();
  connect(noticeBtn_, &QPushButton::clicked, this, [this] {
    if (counting()) return cancelCountdown();
    notice_->hide();
  });
  // Over the top of the log: the form keeps its place, so a click lands where it was aimed.
  notice_->setAutoFillBackground(true);
  tab_->overlayOnLog(notice_);
}

void AutoBackup::buildRow() {
  options_ = new AutoBackupOptions(cfg_);
  tab_->addOptionsRow(options_);
  connect(options_, &AutoBackupOptions::scheduleChanged, this, &AutoBackup::applySchedule);
  connect(options_, &AutoBackupOptions::startAtLoginChanged, this, &AutoBackup::optionChanged);
  connect(options_, &AutoBackupOptions::reminderChanged, this, [this] { showLastRun(); });
  connect(tab_, &BackupTab::verified, this, [this] { showLastRun(); });
  connect(options_, &AutoBackupOptions::saveFailed, this,
          [this](const QString& message) { tab_->log("无法保存设置：" + message); });
}

void AutoBackup::applySchedule(config::Schedule s) {
  notBefore_ = 0;
  if (s == config::Schedule::Off && counting()) cancelCountdown();
  showLastRun();
  emit optionChanged();
}

void AutoBackup::saveSettings() {
  if (base::Error err = cfg_.Save()) tab_->log("无法保存设置：" + qs(words::say(err)));
}

QString AutoBackup::lastRunText() const {
  if (!remember::Complete(cfg_)) return "";
  return qs(words::lastRunText(cfg_, wallClock()));
}

void AutoBackup::showLastRun() {
  QString last = lastRunText();
  QString what = "设置好源目录和目标位置后点击“记住此备份”";
  if (remember::Complete(cfg_)) {
    what = "记住的备份：" + qs(cfg_.LastSrc) + " → “" + driveName() + "”" +
           (cfg_.LastDstUUID.empty() || cfg_.LastDstFolder.empty() ? ""
                                                                   : "/" + qs(cfg_.LastDstFolder));
  }
  // The last verify beside the last backup: both say how far the backup can be trusted.
  QString verified = remember::Complete(cfg_) ? qs(words::lastVerifyText(cfg_, wallClock())) : "";
  options_->showLastRun(verified.isEmpty() ? last : last + "　" + verified, what);
  if (!counting()) emit toolTipChanged(last.isEmpty() ? "Kelvo" : "Kelvo\n" + last);
}

void AutoBackup::say(const QString& text, const char* button) {
  noticeLabel_->setText(text);
  noticeBtn_->setText(button);
  notice_->show();
}

}  // namespace kelvo::ui
