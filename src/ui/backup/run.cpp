// The backup view's run: the checks and options at "开始备份", the question before deletions, the
// mirror on a thread of its own, its progress at most ten times a second, and its outcome.
#include <QPointer>
#include <QScrollBar>
#include <QUrl>
#include <algorithm>

#include "backup/lock.h"
#include "base/locations.h"
#include "config/backup_excludes.h"
#include "remember/last_run.h"
#include "remember/remember.h"
#include "ui/backup/backup_tab.h"
#include "ui/backup/delete_question.h"
#include "ui/backup/failure_log.h"
#include "ui/restore/restore_window.h"
#include "ui/widgets/clock.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/post.h"
#include "ui/widgets/util.h"
#include "words/backup_summary.h"
#include "words/say.h"
#include "words/verify.h"

namespace kelvo::ui {

namespace {

// The outcome on the one status line: its lines as sentences one after another.
QString statusLine(const QString& outcome) {
  QString line;
  for (const QString& part : outcome.split('\n', Qt::SkipEmptyParts)) {
    line += part;
    if (!part.endsWith("。")) line += "。";
  }
  return line;
}

}  // namespace

void BackupTab::start() {
  QString srcText = expandHome(srcEntry_->text().trimmed(), base::homeDir().value_or(""));
  std::string src = fsPath(srcText), dst = dstPath();
  if (!formReady(src, dst)) return;

  // The tools' caches go with the junk: both come back from the network.
  config::ExcludeChoice choice{.junk = excludeJunk_->isChecked(),
                               .topHidden = skipHidden_->isChecked(),
                               .caches = excludeJunk_->isChecked()};
  config::BackupExcludes ex =
      config::backupExcludes(cfg_, src, fsPath(excludeEntry_->toPlainText()), choice);

  backup::Options o;
  o.Src = src;
  o.Dst = dst;
  o.MarkedExcludes = remember::Marked(ex.marked);
  o.VerifyHash = verifyHash_->isChecked();
  o.DeleteStale = deleteStale_->isChecked();
  o.History = keepHistory_->isChecked();
  o.HistoryDays = cfg_.HistoryDays;
  // A run by hand counts as a run of the remembered backup when it is that backup.
  begin(std::move(o), srcText, remember::IsRemembered(cfg_, src, dst, drives_));

  if (skipHidden_->isChecked() && !ex.srcIsHome) {
    log("源目录不是主目录，“跳过顶层隐藏目录”不生效");
  } else if (!ex.hidden.empty()) {
    log("跳过主目录顶层隐藏目录：" + join(ex.hidden, ", "));
  }
  if (!ex.caches.empty()) log("跳过主目录中的工具缓存：" + join(ex.caches, ", "));
  lastExcludes_ = ex.patterns;
  go(std::move(ex.patterns));
}

bool BackupTab::formReady(const std::string& src, const std::string& dst) {
  const char* problem = src.empty()   ? "请先选择源目录。"
                        : dst.empty() ? "请选择目标位置（外部硬盘或任意文件夹）。"
                        : src == dst ? "源目录和目标目录不能相同。"
                                     : nullptr;
  if (dst.empty() && !src.empty() && absentChosen()) {
    dialogs::info(win_, "提示",
                  QString("备份盘“%1”未连接，请插入后再开始备份。").arg(qs(wanted_.label)));
    return false;
  }
  if (problem) dialogs::info(win_, "提示", problem);
  return !problem;
}

void BackupTab::begin(backup::Options o, const QString& srcShown, bool remembered) {
  cancel_ = base::CancelToken();
  running_ = true;
  runOfRemembered_ = remembered;
  runSrc_ = o.Src;
  runDst_ = o.Dst;
  startBtn_->setEnabled(false);
  cancelBtn_->setEnabled(true);
  bar_->setValue(0);
  fileLabel_->clear();
  statLabel_->clear();
  log("备份开始：" + srcShown + " → " + qs(o.Dst));
  QPointer<BackupTab> self(this);
  o.Progress = [self, last = lastUI_](const backup::Progress& p) {
    // The final report (nothing current) always goes through: the last counts stay on screen.
    throttledReport(*last, p.Current.empty() ? kReportAlways : monotonicNs(), [&] {
      post([self, p] {
        if (self) self->status(p);
      });
    });
  };
  o.Cancel = cancel_;
  pending_ = std::move(o);
}

// The run set up by begin(), with its exclusion patterns.
void BackupTab::go(std::vector<std::string> excludes) {
  backup::Options o = std::move(pending_);
  pending_ = {};
  o.Excludes = std::move(excludes);
  emit runStarted();
  if (o.DeleteStale) return compareFirst(std::move(o));
  launch(std::move(o));
}

void BackupTab::rememberForm() {
  QString srcText = expandHome(srcEntry_->text().trimmed(), base::homeDir().value_or(""));
  std::string src = fsPath(srcText), dst = dstPath();
  if (!formReady(src, dst)) return;
  rememberDefinition(src, dst);
  showWhoseOptions();
  QString where = qs(dst);
  if (!cfg_.LastDstUUID.empty()) {
    where = "“" + qs(cfg_.LastDstLabel) + "”" +
            (cfg_.LastDstFolder.empty() ? "" : "/" + qs(cfg_.LastDstFolder));
  }
  log("已记住此备份：" + srcText + " → " + where);
  statLabel_->setText("已记住此备份");
  emit remembered();
}

void BackupTab::launch(backup::Options o) {
  running_ = true;
  startBtn_->setEnabled(false);
  cancelBtn_->setEnabled(true);
  statLabel_->clear();
  QPointer<BackupTab> self(this);
  runTask_.run([self, o = std::move(o)] {
    backup::MirrorResult r = backup::Mirror(o);
    post([self, r] {
      if (self) self->finish(r.stats, r.err);
    });
  });
}

void BackupTab::compareFirst(backup::Options o) {
  statLabel_->setText("正在比较源目录和目标目录…");
  QPointer<BackupTab> self(this);
  runTask_.run([self, o = std::move(o)] {
    backup::PlanResult r = backup::MakePlan(o);
    post([self, r, o] {
      if (self) self->onCompared(r, o);
    });
  });
}

// What the user confirms is what runs: the plan just shown, nothing worked out anew.
void BackupTab::onCompared(const backup::PlanResult& r, const backup::Options& o) {
  runTask_.join();
  if (r.err) return finish({}, r.err);
  const backup::Plan& plan = *r.plan;
  if (plan.Removals.empty()) return applyPlan(r.plan, o);
  DeleteQuestion q = deleteQuestion(plan, o.History);
  // Nothing runs while the user decides.
  running_ = false;
  cancelBtn_->setEnabled(false);
  statLabel_->setText("等待确认删除…");
  dialogs::choose(win_, "确认删除", q.text, q.details, DeleteQuestion::answers(),
                  [this, plan = r.plan, o](int answer) {
                    if (answer == DeleteQuestion::DeleteAndBackUp) return applyPlan(plan, o);
                    if (answer == DeleteQuestion::BackUpOnly) return backUpWithoutDeleting(o);
                    startBtn_->setEnabled(true);
                    statLabel_->setText("未开始：没有删除任何文件");
                    log("备份未开始：没有删除任何文件");
                    emit idle();
                  });
}

// The user kept what the source no longer has: a run without the delete option, compared anew,
// removes nothing.
void BackupTab::backUpWithoutDeleting(backup::Options o) {
  o.DeleteStale = false;
  log("只备份，不删除目标中的任何项目");
  launch(std::move(o));
}

void BackupTab::applyPlan(std::shared_ptr<const backup::Plan> plan, backup::Options o) {
  running_ = true;
  startBtn_->setEnabled(false);
  cancelBtn_->setEnabled(true);
  QPointer<BackupTab> self(this);
  runTask_.run([self, plan = std::move(plan), o = std::move(o)] {
    backup::MirrorResult r = backup::Apply(*plan, o);
    post([self, r] {
      if (self) self->finish(r.stats, r.err);
    });
  });
}

void BackupTab::openRestore() {
  std::string dst = dstPath();
  if (dst.empty()) return dialogs::info(win_, "提示", "请先选择备份所在的目标位置。");
  RestoreWindow* w = showRestoreWindow(win_ ? win_ : this, dst);
  // A version deleted there frees room on the drive: the drop-down says how much is left.
  connect(w, &RestoreWindow::spaceChanged, this, &BackupTab::refreshDrives, Qt::UniqueConnection);
  connect(w, &RestoreWindow::verified, this, &BackupTab::adoptVerify, Qt::UniqueConnection);
}

void BackupTab::adoptVerify() {
  config::adoptNewerRun(cfg_, config::Load());
  emit verified();
}

void BackupTab::cancelRun() {
  cancel_.cancel();
  statLabel_->setText("正在取消…");
}

void BackupTab::status(const backup::Progress& p) {
  // Comparing and flushing have no share of work to show: the bar only says that work goes on.
  const bool measured = p.Phase == backup::Phase::Copying;
  bar_->setRange(0, measured ? kBarSteps : 0);
  if (measured) bar_->setValue(static_cast<int>(std::clamp(p.Fraction, 0.0, 1.0) * kBarSteps));
  fileLabel_->setText(qs(p.Current));
  statLabel_->setText(qs(verifying_ ? words::verifyProgressLine(p) : words::progressLine(p)));
}

void BackupTab::finish(const backup::Stats& st, const base::Error& err) {
  bar_->setRange(0, kBarSteps);
  runTask_.join();
  running_ = false;
  startBtn_->setEnabled(true);
  cancelBtn_->setEnabled(false);
  // Refused because another run writes there: that run is the one to record.
  const bool locked = base::isError(err, backup::ErrLocked);
  if (runOfRemembered_ && !locked) {
    remember::RecordRun(cfg_, st, err, wallClock());
    if (base::Error e = cfg_.Save()) log("无法保存设置：" + qs(words::say(e)));
  }
  if (!locked) lastEnded_ = {runSrc_, runDst_, st.Failed, err, wallClock()};
  const bool byItself = autoRun_;
  autoRun_ = runOfRemembered_ = false;
  emit runFinished(st, err);
  if (base::isError(err, base::cancelledError())) {
    log("备份已取消");
    statLabel_->setText("已取消");
    if (!inTray()) dialogs::info(win_, "已取消", "备份已取消，已完成的文件保留，可再次运行继续。");
  } else if (locked && byItself) {
    // Nobody asked for this run: no error to answer, the other run is doing the work.
    log("本次不自动备份：" + qs(words::say(err)));
    statLabel_->setText("本次未自动备份");
  } else if (err) {
    log("备份出错：" + qs(words::say(err)));
    statLabel_->setText("备份出错");
    if (!inTray()) dialogs::error(win_, "备份出错", oneLine(qs(words::say(err))));
  } else {
    showOutcome(st);
  }
  refreshDrives();  // the run took space, or freed some: the drive list says how much is left
  emit idle();
}

// Hidden in the tray, the desktop notification says how a run ended: a dialog would wait unseen
// behind the hidden window, one more after every run by itself. The log keeps the rest for when
// the window is opened.
bool BackupTab::inTray() const {
  return win_ && !win_->isVisible();
}

void BackupTab::showOutcome(const backup::Stats& st) {
  QString outcome = qs(words::summaryLine(st));
  for (const std::string& n : words::sayAll(st.Notes)) outcome += "\n" + qs(n);
  bar_->setValue(kBarSteps);
  if (st.Failed > 0) return showFailures(st, outcome);
  for (const QString& line : outcome.split('\n')) log(line);
  statLabel_->setText(statusLine(outcome));
  // Retention's note is routine, no cause for a warning.
  const size_t routine = st.PrunedRuns > 0 ? 1 : 0;
  const bool clean = st.Notes.size() <= routine;
  if (inTray()) return;
  // The run's drive can go straight from here: a run by itself wrote to its own drive, not
  // necessarily the one the form shows.
  if (runDrive() && !ejector_.busy()) {
    return dialogs::withAction(win_, clean ? "info" : "warning", "备份完成", outcome, "弹出",
                               [this, dst = runDst_] { ejectDriveOf(dst); });
  }
  clean ? dialogs::info(win_, "备份完成", outcome) : dialogs::warning(win_, "备份完成", outcome);
}

// Failures come first, by cause, where they cannot be missed; every one of them goes to a log
// file that the dialog opens.
void BackupTab::showFailures(const backup::Stats& st, const QString& outcome) {
  QString title = QString("备份完成，但有 %1 项失败").arg(static_cast<qlonglong>(st.Failed));
  QStringList groups = failureGroupLines(st);
  log(title + "：");
  for (const QString& line : groups) log("  " + line);
  for (const QString& line : outcome.split('\n')) log(line);
  statLabel_->setText(title);
  QString text = title + "：\n\n" + groups.join("\n") + "\n\n" + outcome;
  QString path = saveFailureLog(st, outcome, std::time(nullptr));
  if (path.isEmpty()) {
    log("无法保存失败列表");
    if (!inTray()) dialogs::warning(win_, title, text);
    return;
  }
  log("完整的失败列表：" + path);
  if (inTray()) return;
  text += "\n\n完整的失败列表已保存到：" + path;
  dialogs::withAction(win_, "warning", title, text, "打开日志", [this, path] { openLog(path); });
}

// Where no program opens such a file the button must not look dead: where the log lies is said.
void BackupTab::openLog(const QString& path) {
  if (openUrl_(QUrl::fromLocalFile(path))) return;
  log("无法打开日志：" + path);
  dialogs::warning(win_, "无法打开日志",
                   "没有找到可以打开日志文件的程序。\n日志文件：" + oneLine(path) +
                       "\n\n可以在文件管理器中找到它，用文本编辑器打开。");
}

void BackupTab::log(const QString& line) {
  logEntry_->moveCursor(QTextCursor::End);
  logEntry_->insertPlainText(oneLine(line) + "\n");
  logEntry_->verticalScrollBar()->setValue(logEntry_->verticalScrollBar()->maximum());
}

}  // namespace kelvo::ui
