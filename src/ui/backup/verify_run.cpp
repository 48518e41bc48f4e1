// The backup read back from the view: "校验备份…" reads the destination's backup, its history
// too, on the view's worker, with the run's bar, status line and cancel. The outcome says that
// every file is sound, or names what is wrong, the damaged ones first, grouped, with
// "从源文件修复" where the form's source may still hold them.
#include <QPointer>

#include "backup/verify.h"
#include "base/locations.h"
#include "ui/backup/backup_tab.h"
#include "ui/widgets/clock.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/post.h"
#include "ui/widgets/util.h"
#include "words/say.h"
#include "words/verify.h"

namespace kelvo::ui {

namespace {

// The findings of one fault, with the first few named.
QStringList groupLines(const backup::VerifyResult& r, backup::Fault fault, const QString& word,
                       int shown = 5) {
  QStringList lines;
  int count = 0;
  for (const backup::VerifyFinding& f : r.Findings) {
    if (f.fault != fault) continue;
    if (++count <= shown) lines << "  " + qs(words::findingLine(f));
  }
  if (count == 0) return {};
  if (count > shown) lines << QString("  还有 %1 项").arg(count - shown);
  lines.prepend(QString("%1 %2 项：").arg(word).arg(count));
  return lines;
}

// Files of the current backup that a repair from the source may mend: damaged or missing, not
// mended yet.
int mendable(const backup::VerifyResult& r) {
  int n = 0;
  for (const backup::VerifyFinding& f : r.Findings) {
    bool fault = f.fault == backup::Fault::Damaged || f.fault == backup::Fault::Missing;
    if (fault && f.version.empty() && f.mend == backup::Mend::None) ++n;
  }
  return n;
}

}  // namespace

void BackupTab::startVerify(const std::string& repairFrom) {
  std::string dst = dstPath();
  if (dst.empty()) return dialogs::info(win_, "提示", "请先选择备份所在的目标位置。");
  cancel_ = base::CancelToken();
  running_ = verifying_ = true;
  startBtn_->setEnabled(false);
  cancelBtn_->setEnabled(true);
  bar_->setValue(0);
  fileLabel_->clear();
  statLabel_->setText("正在校验备份…");
  log(repairFrom.empty() ? "校验开始：" + qs(dst) : "从源文件修复：" + qs(repairFrom) + " → " + qs(dst));
  backup::VerifyOptions o;
  o.Dst = dst;
  o.History = true;
  o.RepairFrom = repairFrom;
  o.Cancel = cancel_;
  QPointer<BackupTab> self(this);
  o.Progress = [self, last = lastUI_](const backup::Progress& p) {
    throttledReport(*last, monotonicNs(), [&] {
      post([self, p] {
        if (self) self->status(p);
      });
    });
  };
  runTask_.run([self, o = std::move(o)] {
    backup::VerifyResult r = backup::Verify(o);
    post([self, r] {
      if (self) self->verifyFinished(r);
    });
  });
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
    if (!inTray()) dialogs::error(win_, "校验出错", oneLine(qs(words::say(r.err))));
  } else {
    recordVerify(r);
    showVerified(r);
  }
  emit idle();
}

// The remembered backup's last verify, which the settings keep for "上次校验".
void BackupTab::recordVerify(const backup::VerifyResult& r) {
  if (!formIsRememberedPlace()) return;
  cfg_.LastVerifyTime = wallClock();
  cfg_.LastVerifyProblems = r.Damaged + r.Missing + r.Unreadable + r.Unrecorded - r.Repaired;
  if (base::Error e = cfg_.Save()) log("无法保存设置：" + qs(words::say(e)));
  emit verified();
}

void BackupTab::showVerified(const backup::VerifyResult& r) {
  bar_->setValue(kBarSteps);
  QString summary = qs(words::verifySummary(r));
  QStringList lines;
  lines << groupLines(r, backup::Fault::Damaged, "已损坏")
        << groupLines(r, backup::Fault::Missing, "缺失")
        << groupLines(r, backup::Fault::Unreadable, "无法读取")
        << groupLines(r, backup::Fault::Unrecorded, "不在备份记录中");
  for (const QString& line : lines) log(line);
  log(summary);
  for (const std::string& n : words::verifyNotes(r)) log(qs(n));
  statLabel_->setText(summary);
  if (inTray()) return;
  if (r.sound()) return dialogs::info(win_, "校验完成", summary);
  QString text = lines.join("\n") + "\n\n" + summary;
  std::string src = fsPath(expandHome(srcEntry_->text().trimmed(), base::homeDir().value_or("")));
  if (mendable(r) == 0 || src.empty()) return dialogs::warning(win_, "校验发现问题", text);
  text += "\n\n“从源文件修复”会从 " + qs(src) + " 重新复制仍与备份时相同的文件，损坏的副本存入历史版本。";
  dialogs::withAction(win_, "warning", "校验发现问题", text, "从源文件修复",
                      [this, src] { startVerify(src); });
}

}  // namespace kelvo::ui
