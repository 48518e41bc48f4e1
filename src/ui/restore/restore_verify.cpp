// The restore window reads its backup back: every date of it, with the window's bar, status line
// and cancel, and the outcome as the backup view shows it, mended from the place the backup was
// made from where that still holds the same files.
#include <algorithm>

#include "config/config.h"
#include "drives/drives.h"
#include "remember/last_run.h"
#include "ui/backup/verify_task.h"
#include "ui/restore/restore_window.h"
#include "ui/widgets/clock.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/util.h"
#include "words/say.h"
#include "words/verify.h"

namespace kelvo::ui {

void RestoreWindow::startVerify(const std::string& repairFrom) {
  if (busy()) return;
  verifying_ = true;
  verifyCancel_ = base::CancelToken();
  bar_->setValue(0);
  statusLabel_->setText(repairFrom.empty() ? "正在校验备份…" : "正在从源文件修复…");
  updateButtons();
  backup::VerifyOptions o;
  o.Dst = dst_;
  o.History = true;
  o.RepairFrom = repairFrom;
  o.Cancel = verifyCancel_;
  startVerifyTask(
      verifyTask_, this, std::move(o), lastReport_,
      [this](const backup::Progress& p) { onVerifyProgress(p); },
      [this](const backup::VerifyResult& r) { onVerified(r); });
}

void RestoreWindow::onVerifyProgress(const backup::Progress& p) {
  if (!verifying_) return;
  bar_->setValue(static_cast<int>(std::clamp(p.Fraction, 0.0, 1.0) * kBarSteps));
  statusLabel_->setText(qs(words::verifyProgressLine(p)));
}

void RestoreWindow::cancelVerify() {
  if (!verifying_) return;
  verifyCancel_.cancel();
  statusLabel_->setText("正在取消…");
}

void RestoreWindow::onVerified(const backup::VerifyResult& r) {
  verifyTask_.join();
  verifying_ = false;
  updateButtons();
  if (goneOnceIdle()) return;
  if (base::isError(r.err, base::cancelledError())) {
    statusLabel_->setText("已取消校验");
    return;
  }
  if (r.err) {
    statusLabel_->setText("校验出错：" + qs(words::say(r.err)));
    return dialogs::error(this, "校验出错", oneLine(qs(words::say(r.err))));
  }
  recordVerify(r);
  bar_->setValue(kBarSteps);
  statusLabel_->setText(qs(words::verifySummary(r)));
  // A mended file's damaged copy went into a date of its own.
  if (r.Repaired > 0) {
    notice_ = qs(words::verifySummary(r));
    reload(versionList_->currentRow());
    emit spaceChanged();
  }
  showVerifyOutcome(this, r, origin_, [this, src = origin_] {
    if (!busy()) startVerify(src);
  });
}

void RestoreWindow::recordVerify(const backup::VerifyResult& r) {
  config::Config cfg = config::Load();
  if (!remember::IsRememberedDestination(cfg, dst_, drives::List())) return;
  remember::RecordVerify(cfg, r, wallClock());
  if (base::Error err = cfg.Save()) {
    return dialogs::error(this, "保存设置失败", qs(words::say(err)));
  }
  emit verified();
}

}  // namespace kelvo::ui
