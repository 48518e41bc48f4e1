// The backup read back from the view: "校验备份…" reads the destination's backup, its history
// too, on the view's worker, with the run's bar, status line and cancel. The outcome says that
// every file is sound, or names what is wrong, the damaged ones first, grouped, with
// "从源文件修复" where the form's source may still hold them. The remembered backup's monthly
// verify runs the same way, quietly: only damage is said.
#include "backup/verify.h"
#include "base/locations.h"
#include "remember/last_run.h"
#include "ui/backup/backup_tab.h"
#include "ui/backup/verify_task.h"
#include "ui/widgets/clock.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/util.h"
#include "words/say.h"
#include "words/verify.h"

namespace kelvo::ui {

void BackupTab::startVerify(const std::string& repairFrom) {
  std::string dst = dstPath();
  if (dst.empty()) return dialogs::info(win_, "提示", "请先选择备份所在的目标位置。");
  verifyQuietly_ = false;
  verifyOfRemembered_ = formIsRememberedPlace();
  beginVerify(dst, repairFrom);
}

void BackupTab::verifyRemembered(const std::string& dst) {
  if (running_) return;
  verifyQuietly_ = verifyOfRemembered_ = true;
  beginVerify(dst, "");
}

void BackupTab::beginVerify(const std::string& dst, const std::string& repairFrom) {
  cancel_ = base::CancelToken();
  running_ = verifying_ = true;
  startBtn_->setEnabled(false);
  cancelBtn_->setEnabled(true);
  bar_->setValue(0);
  fileLabel_->clear();
  statLabel_->setText(verifyQuietly_ ? "正在按月自动校验备份…" : "正在校验备份…");
  if (verifyQuietly_) {
    log("按月自动校验开始：" + qs(dst));
  } else {
    log(repairFrom.empty() ? "校验开始：" + qs(dst)
                           : "从源文件修复：" + qs(repairFrom) + " → " + qs(dst));
  }
  backup::VerifyOptions o;
  o.Dst = dst;
  o.History = true;
  o.RepairFrom = repairFrom;
  o.Cancel = cancel_;
  startVerifyTask(
      runTask_, this, std::move(o), lastUI_, [this](const backup::Progress& p) { status(p); },
      [this](const backup::VerifyResult& r) { verifyFinished(r); });
}

void BackupTab::verifyFinished(const backup::VerifyResult& r) {
  bar_->setRange(0, kBarSteps);
  runTask_.join();
  running_ = verifying_ = false;
  startBtn_->setEnabled(true);
  cancelBtn_->setEnabled(false);
  if (base::isError(r.err, base::cancelledError())) {
    log("校验已取消");
    statLabel_->setText("已取消");
  } else if (r.err) {
    log("校验出错：" + qs(words::say(r.err)));
    statLabel_->setText("校验出错");
    if (!inTray() && !verifyQuietly_) {
      dialogs::error(win_, "校验出错", oneLine(qs(words::say(r.err))));
    }
  } else {
    recordVerify(r);
    showVerified(r);
  }
  verifyQuietly_ = verifyOfRemembered_ = false;
  emit idle();
}

// The remembered backup's last verify, which the settings keep for "上次校验".
void BackupTab::recordVerify(const backup::VerifyResult& r) {
  if (!verifyOfRemembered_) return;
  remember::RecordVerify(cfg_, r, wallClock());
  if (base::Error e = cfg_.Save()) log("无法保存设置：" + qs(words::say(e)));
  emit verified();
}

void BackupTab::showVerified(const backup::VerifyResult& r) {
  bar_->setValue(kBarSteps);
  QString summary = qs(words::verifySummary(r));
  for (const QString& line : verifyFindingLines(r)) log(line);
  log(summary);
  for (const std::string& n : words::verifyNotes(r)) log(qs(n));
  statLabel_->setText(summary);
  if (verifyQuietly_) {
    if (!r.sound()) emit verifyFoundDamage(summary);
    return;
  }
  if (inTray()) return;
  std::string src = fsPath(expandHome(srcEntry_->text().trimmed(), base::homeDir().value_or("")));
  showVerifyOutcome(win_, r, src, [this, src] { startVerify(src); });
}

}  // namespace kelvo::ui
