#include "ui/backup/auto_backup.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "remember/remember.h"
#include "ui/backup/backup_tab.h"
#include "ui/desktop/autostart.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/util.h"

namespace kelvo::ui {

namespace {

std::string mountKey(const drives::Drive& d) {
  return d.UUID + '\n' + d.Path + '\n' + d.Device;
}

}  // namespace

AutoBackup::AutoBackup(backupTab* tab, config::Config& cfg, std::function<bool()> busy)
    : QObject(tab), tab_(tab), cfg_(cfg), busy_(std::move(busy)) {
  buildNotice();
  buildChecks();
  // A drive that is in already when Kelvo starts was not just plugged in.
  if (const drives::Drive* d = remember::RememberedDrive(cfg_, tab_->drivesSeen())) {
    mount_ = mountKey(*d);
  }
  timer_.setInterval(1000);
  connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
}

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

void AutoBackup::buildChecks() {
  autoCheck = new QCheckBox("插入备份盘时自动备份");
  autoCheck->setToolTip("Kelvo 运行时（包括在托盘中），插入上次备份用的硬盘后自动开始备份");
  autoCheck->setChecked(cfg_.AutoBackup != config::Schedule::Off);
  loginCheck = new QCheckBox("登录时启动");
  loginCheck->setToolTip("登录后在托盘中启动 Kelvo，以便插入备份盘时自动备份");
  loginCheck->setChecked(cfg_.StartAtLogin);
  auto* row = new QHBoxLayout;
  row->addWidget(autoCheck);
  row->addWidget(loginCheck);
  row->addStretch(1);
  QVBoxLayout* options = tab_->optionsLayout;
  options->insertLayout(options->indexOf(tab_->verifyHash) + 1, row);
  connect(autoCheck, &QCheckBox::toggled, this, [this](bool on) {
    cfg_.AutoBackup = on ? config::Schedule::PlugIn : config::Schedule::Off;
    if (base::Error err = cfg_.Save()) tab_->log("无法保存设置：" + qs(err.message()));
    if (onOptionChanged) onOptionChanged();
  });
  connect(loginCheck, &QCheckBox::toggled, this, [this](bool on) { setLoginStart(on); });
}

void AutoBackup::setLoginStart(bool on) {
  if (base::Error err = setStartAtLogin(on, QCoreApplication::applicationFilePath())) {
    QSignalBlocker quiet(loginCheck);
    loginCheck->setChecked(!on);
    return dialogs::warning(tab_->win, "登录时启动", qs(err.message()));
  }
  cfg_.StartAtLogin = on;
  if (base::Error err = cfg_.Save()) tab_->log("无法保存设置：" + qs(err.message()));
  if (onOptionChanged) onOptionChanged();
}

void AutoBackup::drivesChanged(const std::vector<drives::Drive>& list) {
  const drives::Drive* d = remember::RememberedDrive(cfg_, list);
  std::string now = d ? mountKey(*d) : "";
  bool pluggedIn = !now.empty() && now != mount_;
  mount_ = now;
  if (!d && counting()) {  // pulled out during the countdown
    timer_.stop();
    notice->hide();
  }
  if (pluggedIn) plugged(*d);
}

void AutoBackup::plugged(const drives::Drive& d) {
  if (cfg_.AutoBackup == config::Schedule::Off || !remember::Complete(cfg_)) return;
  name_ = qs(d.Name);
  if (busy_()) {
    return say(QString("已插入备份盘“%1”，但另一项任务正在进行，本次不自动备份。").arg(name_),
               "关闭");
  }
  left_ = countdownSeconds;
  timer_.start();
  tick();
}

void AutoBackup::tick() {
  if (left_ <= 0) return fire();
  say(QString("已插入备份盘“%1”，%2 秒后开始自动备份。").arg(name_).arg(left_), "取消");
  --left_;
}

void AutoBackup::fire() {
  timer_.stop();
  notice->hide();
  if (busy_()) {
    return say(QString("另一项任务正在进行，本次不自动备份“%1”。").arg(name_), "关闭");
  }
  if (!remember::RememberedDrive(cfg_, tab_->drivesSeen())) return;
  tab_->log("已插入备份盘 " + name_ + "，自动备份开始");
  tab_->startRemembered();
}

void AutoBackup::cancelCountdown() {
  timer_.stop();
  notice->hide();
  tab_->log("已取消本次自动备份");
}

void AutoBackup::say(const QString& text, const char* button) {
  noticeLabel->setText(text);
  noticeBtn->setText(button);
  notice->show();
}

}  // namespace kelvo::ui
