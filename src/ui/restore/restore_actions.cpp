// What the restore window does to files: restoring the chosen entry as of the chosen date, and
// deleting the history of a date.
#include <QPointer>
#include <algorithm>

#include "backup/history.h"
#include "config/config.h"
#include "drives/drives.h"
#include "remember/origin.h"
#include "ui/restore/restore_window.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/post.h"
#include "ui/widgets/util.h"
#include "words/backup_summary.h"
#include "words/restore.h"
#include "words/say.h"

namespace kelvo::ui {

namespace {

// The entry as the backup held it at `date`, to where it came from: a folder with everything
// inside at that date's version.
backup::RestoreRequest requestFor(const std::string& dst, const BackupDate& date,
                                  const backup::AsOfEntry& e) {
  backup::RestoreRequest req;
  req.Dst = dst;
  req.Rel = e.Entry.Rel;
  req.AsOf = date.run;  // "" for a backup without history: the current backup
  req.Mark = words::restoredMark;
  return req;
}

// What deleting the history of `date` takes away, for the question before it goes.
QString deleteQuestion(const BackupDate& date, int64_t bytes, const BackupDate* older) {
  QString text = "删除「" + date.title + "」？\n\n它在备份磁盘上占用 " + humanBytes(bytes) + "。";
  if (date.kept > 0) {
    text += QString(
                "删除后，这次备份时被替换或删除的 %1 项的旧版本将永久删除，无法再恢复："
                "在更早的日期中，这些文件将标为“已随删除的历史版本一起删除”。")
                .arg(date.kept);
  } else {
    text += "这次备份没有替换或删除任何文件：删除它只是从列表中去掉这个日期。";
  }
  if (date.current && older) {
    text += "\n\n之后「" + older->title + "」将是最新的日期，显示备份现在的样子。";
  }
  return text + "\n\n当前备份中的文件不受影响。此操作无法撤销。";
}

}  // namespace

void RestoreWindow::restoreHere() {
  if (!currentDate() || !currentEntry() || busy()) return;
  backup::RestoreRequest req = requestFor(dst_, *currentDate(), *currentEntry());
  req.KnownOrigin = origin_;
  if (originKnown_) return startRestore(req);
  // The place comes from the backup drive, which may have been prepared elsewhere: asked once.
  QString question = "这个备份记录的原位置是：\n" + qs(origin_) +
                     "\n\n本机没有记住这个备份来自那里。请确认这是它原来的位置，再恢复到这里。"
                     "确认后，这个备份恢复到原位置时不再询问。";
  QPointer<RestoreWindow> self(this);
  dialogs::choose(this, "恢复到原位置", question, {}, {"确认并恢复", "取消"},
                  [self, req](int choice) {
                    if (!self || choice != 0 || self->busy()) return;
                    self->confirmOrigin();
                    self->startRestore(req);
                  });
}

void RestoreWindow::confirmOrigin() {
  config::Config cfg = config::Load();
  remember::ConfirmOrigin(cfg, dst_, origin_, drives::List());
  originKnown_ = true;  // for as long as the window is open, even where the save fails
  if (base::Error err = cfg.Save()) dialogs::error(this, "保存设置失败", qs(words::say(err)));
}

void RestoreWindow::restoreTo() {
  if (!currentDate() || !currentEntry() || busy()) return;
  backup::RestoreRequest req = requestFor(dst_, *currentDate(), *currentEntry());
  QString start = startFolder(origin_.empty() ? "" : origin_);
  dialogs::pickFolder(this, start, [this, req](const QString& folder) mutable {
    if (busy()) return;
    req.To = fsPath(folder);
    startRestore(req);
  });
}

void RestoreWindow::startRestore(backup::RestoreRequest req) {
  restoring_ = true;
  restoreCancel_ = base::CancelToken();
  bar_->setValue(0);
  QString when = req.AsOf.empty() ? QString() : "（" + titleOf(req.AsOf) + "）";
  statusLabel_->setText("正在恢复 " + qs(req.Rel) + when + "…");
  updateButtons();
  QPointer<RestoreWindow> self(this);
  backup::Options o;
  o.Cancel = restoreCancel_;
  o.Progress = [self, last = lastReport_](const backup::Progress& p) {
    throttledReport(*last, p.Current.empty() ? kReportAlways : monotonicNs(), [&] {
      post([self, p] {
        if (self) self->onProgress(p);
      });
    });
  };
  restoreTask_.run([self, req = std::move(req), o = std::move(o)] {
    backup::RestoreResult r = backup::Restore(req, o);
    post([self, r] {
      if (self) self->onRestored(r);
    });
  });
}

void RestoreWindow::onProgress(const backup::Progress& p) {
  if (!restoring_) return;
  if (p.Phase == backup::Phase::Copying) {
    bar_->setValue(static_cast<int>(std::clamp(p.Fraction, 0.0, 1.0) * kBarSteps));
  }
  statusLabel_->setText(qs(words::restoreProgressLine(p)));
}

void RestoreWindow::cancelRestore() {
  if (!restoring_) return;
  restoreCancel_.cancel();
  statusLabel_->setText("正在取消…");
}

void RestoreWindow::onRestored(const backup::RestoreResult& r) {
  restoreTask_.join();
  restoring_ = false;
  updateButtons();
  if (goneOnceIdle()) return;
  if (base::isError(r.err, base::cancelledError())) {
    statusLabel_->setText("已取消恢复");
  } else if (r.err) {
    statusLabel_->setText("恢复失败：" + qs(words::say(r.err)));
    dialogs::error(this, "恢复失败", oneLine(qs(words::say(r.err))));
  } else {
    bar_->setValue(kBarSteps);
    QString said = "已恢复到 " + qs(r.RestoredTo);
    statusLabel_->setText(said);
    dialogs::info(this, "恢复完成", oneLine(said));
  }
  emit spaceChanged();  // a picked folder may lie on a drive of the list
}

void RestoreWindow::deleteVersion() {
  const BackupDate* date = currentDate();
  if (!date || date->run.empty() || busy()) return;
  // Measuring a large history takes a moment: the window stays busy meanwhile.
  pruning_ = true;
  updateButtons();
  statusLabel_->setText("正在计算「" + date->title + "」占用的空间…");
  QPointer<RestoreWindow> self(this);
  pruneTask_.run([self, dst = dst_, date = *date] {
    int64_t bytes = backup::RunSize(dst, date.run);
    post([self, date, bytes] {
      if (self) self->askToDelete(date, bytes);
    });
  });
}

void RestoreWindow::askToDelete(const BackupDate& date, int64_t bytes) {
  pruneTask_.join();
  pruning_ = false;
  updateButtons();
  if (goneOnceIdle()) return;
  statusLabel_->setText(datesSummary(dates_.size()));
  auto at = std::find_if(dates_.begin(), dates_.end(),
                         [&](const BackupDate& d) { return d.run == date.run; });
  const BackupDate* older = at != dates_.end() && at + 1 != dates_.end() ? &*(at + 1) : nullptr;
  QPointer<RestoreWindow> self(this);
  dialogs::choose(this, "删除此版本", deleteQuestion(date, bytes, older), {}, {"删除", "取消"},
                  [self, date](int choice) {
                    if (self && choice == 0) self->startPrune(date);
                  });
}

void RestoreWindow::startPrune(const BackupDate& date) {
  if (busy()) return;
  pruning_ = true;
  // The tree shown may be that date's: reading it goes on no longer, and what it read is dropped.
  readCancel_.cancel();
  ++readSeq_;
  updateButtons();
  setReading(true);
  statusLabel_->setText("正在删除「" + date.title + "」…");
  QPointer<RestoreWindow> self(this);
  pruneTask_.run([self, dst = dst_, date] {
    std::expected<int64_t, base::Error> freed = backup::PruneRun(dst, date.run);
    post([self, date, freed] {
      if (self) self->onPruned(date, freed);
    });
  });
}

void RestoreWindow::onPruned(const BackupDate& date, const std::expected<int64_t, base::Error>& r) {
  pruneTask_.join();
  pruning_ = false;
  setReading(false);
  updateButtons();
  emit spaceChanged();  // even a deletion that failed halfway freed some
  if (goneOnceIdle()) return;
  if (r) {
    notice_ = "已删除「" + date.title + "」，释放了 " + humanBytes(*r);
  } else {
    notice_ = "删除失败：" + qs(words::say(r.error()));
    dialogs::error(this, "删除失败", oneLine(qs(words::say(r.error()))));
  }
  // The next date down takes the deleted one's place in the list.
  reload(versionList_->currentRow());
}

}  // namespace kelvo::ui
