// The clean view's move of the ticked rows to the Trash, on a thread of its own, and its undo.
#include <QPointer>

#include "base/format.h"
#include "ui/clean/clean_tab.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/post.h"

namespace kelvo::ui {

void CleanTab::clean() {
  auto [count, bytes] = sumSizes(results_, sel_);
  if (count == 0 || moving_ || busy_) return;
  QString text =
      qs(base::format("将把选中的 %d 项（共 %s）移到系统废纸篓。\n\n可以从废纸篓恢复，确定继续吗？",
                      count, base::humanBytes(bytes).c_str()));
  dialogs::confirm(win_, "确认清理", text, [this] {
    std::vector<std::string> paths;
    for (const auto& [path, ticked] : sel_) paths.push_back(path);  // a std::map: byte order
    doClean(std::move(paths));
  });
}

void CleanTab::doClean(std::vector<std::string> paths) {
  moving_ = true;
  cleanBtn_->setEnabled(false);
  rescanBtn_->setEnabled(false);
  moveCancel_ = base::CancelToken();
  trashActions_->setMoving(true);
  QPointer<CleanTab> self(this);
  moveTask_.run([self, paths = std::move(paths), token = moveCancel_] {
    auto status = [self](const QString& text) {
      post([self, text] {
        if (self) self->setStatus(text);
      });
    };
    MoveRun run = moveAll(paths, token, status);
    post([self, run = std::move(run)]() mutable {
      if (self) self->onCleanDone(std::move(run));
    });
  });
}

void CleanTab::onCleanDone(MoveRun run) {
  moveTask_.join();
  lastMoved_ = std::move(run.moved);
  undoBtn_->setVisible(!lastMoved_.empty());
  moving_ = false;
  // A tick stays until its work is done: a row that failed, or that a stop left, stays ticked.
  for (const std::string& path : run.movedPaths) sel_.erase(path);
  const bool closing = moveCancel_.cancelled() && !trashActions_->stopRequested();
  trashActions_->setMoving(false);
  trashActions_->moved(results_);
  if (closing) {
    emit idle();
    return;
  }
  emit spaceChanged();
  rescanBtn_->setEnabled(!busy_);
  QString text = moveOutcomeText(run);
  setStatus(text);
  updateSum();
  // Kept on the status line until the next scan completes, so the failures stay readable.
  moveOutcome_ = text;
  if (!busy_) startScan(Ticks::Keep);
}

void CleanTab::undo() {
  if (lastMoved_.empty() || moving_ || busy_) return;
  moving_ = true;
  undoBtn_->setEnabled(false);
  cleanBtn_->setEnabled(false);
  rescanBtn_->setEnabled(false);
  trashActions_->setPurgeEnabled(false);
  setStatus("正在撤销…");
  QPointer<CleanTab> self(this);
  moveTask_.run([self, items = lastMoved_] {
    UndoRun run = restoreAll(items);
    post([self, run] {
      if (self) self->onUndoDone(run);
    });
  });
}

void CleanTab::onUndoDone(const UndoRun& run) {
  moveTask_.join();
  moving_ = false;
  lastMoved_.clear();
  undoBtn_->setVisible(false);
  undoBtn_->setEnabled(true);
  trashActions_->setPurgeEnabled(true);
  trashActions_->refresh();
  emit spaceChanged();
  QString text = undoOutcomeText(run);
  setStatus(text);
  moveOutcome_ = text;
  rescanBtn_->setEnabled(!busy_);
  if (!busy_) startScan(Ticks::Keep);
}

}  // namespace kelvo::ui
