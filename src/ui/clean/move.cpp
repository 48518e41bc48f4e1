// The clean view's move of the ticked rows to the Trash, on a thread of its own, and its undo.
#include <QPointer>

#include "base/format.h"
#include "ui/clean/clean_tab.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/post.h"

namespace kelvo::ui {

void CleanTab::clean() {
  auto [count, bytes] = sumSizes(results, sel);
  if (count == 0 || moving || busy) return;
  QString text =
      qs(base::format("将把选中的 %d 项（共 %s）移到系统废纸篓。\n\n可以从废纸篓恢复，确定继续吗？",
                      count, base::humanBytes(bytes).c_str()));
  dialogs::confirm(win, "确认清理", text, [this] {
    std::vector<std::string> paths;
    for (const auto& [path, ticked] : sel) paths.push_back(path);  // a std::map: byte order
    doClean(std::move(paths));
  });
}

void CleanTab::doClean(std::vector<std::string> paths) {
  moving = true;
  cleanBtn_->setEnabled(false);
  rescanBtn_->setEnabled(false);
  moveCancel = base::CancelToken();
  trashActions->setMoving(true);
  QPointer<CleanTab> self(this);
  moveTask.run([self, paths = std::move(paths), token = moveCancel] {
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
  moveTask.join();
  lastMoved = std::move(run.moved);
  undoBtn_->setVisible(!lastMoved.empty());
  moving = false;
  // A tick stays until its work is done: a row that failed, or that a stop left, stays ticked.
  for (const std::string& path : run.movedPaths) sel.erase(path);
  const bool closing = moveCancel.cancelled() && !trashActions->stopRequested();
  trashActions->setMoving(false);
  trashActions->moved(results);
  if (closing) {
    emit idle();
    return;
  }
  emit spaceChanged();
  rescanBtn_->setEnabled(!busy);
  QString text = moveOutcomeText(run);
  setStatus(text);
  updateSum();
  // Kept on the status line until the next scan completes, so the failures stay readable.
  moveOutcome_ = text;
  if (!busy) startScan(Ticks::Keep);
}

void CleanTab::undo() {
  if (lastMoved.empty() || moving || busy) return;
  moving = true;
  undoBtn_->setEnabled(false);
  cleanBtn_->setEnabled(false);
  rescanBtn_->setEnabled(false);
  trashActions->setPurgeEnabled(false);
  setStatus("正在撤销…");
  QPointer<CleanTab> self(this);
  moveTask.run([self, items = lastMoved] {
    UndoRun run = restoreAll(items);
    post([self, run] {
      if (self) self->onUndoDone(run);
    });
  });
}

void CleanTab::onUndoDone(const UndoRun& run) {
  moveTask.join();
  moving = false;
  lastMoved.clear();
  undoBtn_->setVisible(false);
  undoBtn_->setEnabled(true);
  trashActions->setPurgeEnabled(true);
  trashActions->refresh();
  emit spaceChanged();
  QString text = undoOutcomeText(run);
  setStatus(text);
  moveOutcome_ = text;
  rescanBtn_->setEnabled(!busy);
  if (!busy) startScan(Ticks::Keep);
}

}  // namespace kelvo::ui
