/*
 * Runs the work on the Trash and words its outcome: moveAll, restoreAll and purgeAll take items
 * one by one, carry on after a failure and return counts with the first error, which the matching
 * text functions turn into a status line. They touch no widgets, so they can run on a worker.
 * TrashActions adds the stop and purge buttons and works directly on the tab's state: the items
 * last moved, the moving flag and the task. A purge follows the path purge, worker, onPurgeDone,
 * and what could not be removed stays as the last move.
 */
#include "ui/clean/trash_actions.h"

#include <QHBoxLayout>
#include <QPointer>
#include <algorithm>
#include <chrono>

#include "base/format.h"
#include "base/locations.h"
#include "base/path.h"
#include "ui/clean/clean_tab.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/post.h"
#include "ui/widgets/util.h"
#include "words/say.h"

namespace kelvo::ui {

namespace {

QString stepText(size_t i, size_t n, const std::string& path) {
  return qs(base::format("正在移到废纸篓 %zu/%zu：", i + 1, n)) + oneLine(qs(path));
}

// The copy's progress for one item, at most ten lines a second.
std::function<void(const trash::Progress&)> copyReporter(
    const QString& step, const std::function<void(const QString&)>& status) {
  // Shared, because std::function may be copied and the copies must count from the same last
  // report. It starts at the clock's zero point, so the first report normally goes out at once.
  auto last = std::make_shared<std::chrono::steady_clock::time_point>();
  return [step, status, last](const trash::Progress& p) {
    auto now = std::chrono::steady_clock::now();
    if (now - *last < std::chrono::milliseconds(100)) return;
    *last = now;
    status(step + qs(base::format("（已复制 %s / %s）", base::humanBytes(p.BytesDone).c_str(),
                                  base::humanBytes(p.BytesTotal).c_str())));
  };
}

// Where the moved items went decides what frees their space: the home Trash empties with the
// desktop's own "清空废纸篓"; a drive's own Trash (items moved on a drive other than the home
// folder's) is not in it, and only "彻底删除" here frees that drive.
QString spaceHint(const std::vector<trash::Moved>& moved) {
  std::string home = base::homeDir().value_or("");
  // One item outside the home folder is enough for the drive's hint. With no home folder known,
  // nothing can be shown to lie inside it, so the items count as being on a drive.
  bool onDrive = std::any_of(moved.begin(), moved.end(), [&](const trash::Moved& m) {
    return home.empty() || !base::path::isInside(m.to, home);
  });
  return onDrive ? "这些项目在所在磁盘自己的废纸篓中，点击「彻底删除」才会释放该磁盘的空间。"
                 : "清空废纸篓或点击「彻底删除」后才会释放磁盘空间。";
}

QString failures(int n, const base::Error& first, const char* what) {
  return qs(base::format("%d 项%s（%s）", n, what, words::say(first).c_str()));
}

}  // namespace

MoveRun moveAll(const std::vector<std::string>& paths, const base::CancelToken& cancel,
                const std::function<void(const QString&)>& status) {
  MoveRun run;
  // Cancelling is looked at between items here and within an item through opts.Cancel.
  for (size_t i = 0; i < paths.size() && !cancel.cancelled(); ++i) {
    QString step = stepText(i, paths.size(), paths[i]);
    status(step);
    trash::MoveOptions opts;
    opts.Cancel = cancel;
    opts.Progress = copyReporter(step, status);
    auto item = trash::MoveItem(paths[i], opts);
    if (item) {
      run.moved.push_back(std::move(*item));
      run.movedPaths.push_back(paths[i]);
      // An item broken off by cancelling counts as neither done nor failed. The post-increment
      // counts a failure and is true only for the first, whose error is kept: with three failures,
      // failed ends at 3 and first holds the first one's.
      ++run.done;
    } else if (!base::isError(item.error(), base::cancelledError()) && !run.failed++) {
      run.first = item.error();
    }
  }
  run.cancelled = cancel.cancelled();
  return run;
}

QString moveOutcomeText(const MoveRun& run) {
  QString text;
  if (run.cancelled) {
    text = qs(base::format("已停止：%d 项已移到废纸篓，其余未移动。", run.done));
    if (run.failed) text += failures(run.failed, run.first, "失败") + "。";
  } else if (run.failed) {
    text = qs(base::format("已清理 %d 项，", run.done)) + failures(run.failed, run.first, "失败") +
           "。";
  } else {
    text = qs(base::format("已将 %d 项移到废纸篓。", run.done));
  }
  if (run.done > 0) text += spaceHint(run.moved);
  return text;
}

// An item no longer in the Trash is counted apart from the failures, and neither stops the rest
// from being put back.
UndoRun restoreAll(const std::vector<trash::Moved>& items) {
  UndoRun run;
  // Last moved, first back: a folder moved after something inside it comes back before it.
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    base::Error err = trash::Restore(*it);
    if (!err) {
      ++run.back;
    } else if (base::isError(err, trash::ErrNotInTrash)) {
      ++run.gone;
    } else if (!run.failed++) {
      run.first = err;
    }
  }
  return run;
}

QString undoOutcomeText(const UndoRun& run) {
  QString text = qs(base::format("已撤销：%d 项已放回原处。", run.back));
  if (run.gone) text += qs(base::format("%d 项已不在废纸篓中。", run.gone));
  if (run.failed) text += failures(run.failed, run.first, "无法放回") + "，仍在废纸篓中。";
  return text;
}

PurgeRun purgeAll(const std::vector<trash::Moved>& items,
                  const std::function<void(const QString&)>& status) {
  PurgeRun run;
  for (size_t i = 0; i < items.size(); ++i) {
    status(
        qs(base::format("正在彻底删除 %zu/%zu：%s", i + 1, items.size(), items[i].from.c_str())));
    auto freed = trash::Purge(items[i]);
    if (freed) {
      ++run.removed;
      run.freed += *freed;
    } else if (base::isError(freed.error(), trash::ErrNotInTrash)) {
      ++run.gone;
    } else {
      if (!run.failed++) run.first = freed.error();
      // Only failed items are kept for another try; those already gone from the Trash are dropped,
      // so left holds as many items as failed counts.
      run.left.push_back(items[i]);
    }
  }
  return run;
}

QString purgeOutcomeText(const PurgeRun& run) {
  QString text = qs(base::format("已彻底删除 %d 项，释放了 %s 磁盘空间。", run.removed,
                                 base::humanBytes(run.freed).c_str()));
  if (run.gone) text += qs(base::format("%d 项已不在废纸篓中。", run.gone));
  if (run.failed) text += failures(run.failed, run.first, "删除失败") + "，仍在废纸篓中。";
  return text;
}

TrashActions::TrashActions(CleanTab& tab) : tab_(tab) {
  purgeBtn_ = new QPushButton;
  purgeBtn_->setVisible(false);
  stopBtn_ = new QPushButton("停止");
  stopBtn_->setToolTip("停止移到废纸篓：正在复制的项目留在原处，已移入的不受影响");
  stopBtn_->setVisible(false);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(stopBtn_);
  row->addWidget(purgeBtn_);
  connect(purgeBtn_, &QPushButton::clicked, this, [this] { purge(); });
  connect(stopBtn_, &QPushButton::clicked, this, [this] { stopMove(); });
}

// lastMoved_ must already hold the new move, and rows must still be the list the items were ticked
// in. An item whose original path matches no row stays at 0 and adds nothing to the total.
void TrashActions::moved(const std::vector<junk::Result>& rows) {
  sizes_.clear();
  for (const trash::Moved& m : tab_.lastMoved_) sizes_[m.from] = 0;
  for (const junk::Result& r : rows) {
    if (auto it = sizes_.find(r.Path); it != sizes_.end()) it->second = r.Size;
  }
  refresh();
}

void TrashActions::refresh() {
  const auto n = static_cast<int>(tab_.lastMoved_.size());
  purgeBtn_->setText(
      qs(base::format("彻底删除（%d 项 / %s）", n, base::humanBytes(bytes()).c_str())));
  purgeBtn_->setVisible(n > 0);
}

// Summed over lastMoved_, not over sizes_, so after a purge that left some items behind the button
// shows the size of just those.
int64_t TrashActions::bytes() const {
  int64_t sum = 0;
  for (const trash::Moved& m : tab_.lastMoved_) {
    if (auto it = sizes_.find(m.from); it != sizes_.end()) sum += it->second;
  }
  return sum;
}

// Clears the stop request both at the start and at the end of a move, so whoever needs
// stopRequested() must read it before calling this with false.
void TrashActions::setMoving(bool moving) {
  stopRequested_ = false;
  stopBtn_->setEnabled(true);
  stopBtn_->setVisible(moving);
  purgeBtn_->setEnabled(!moving);
}

void TrashActions::stopMove() {
  // Set so that the end of the move can tell this button from a cancel that came from elsewhere.
  stopRequested_ = true;
  stopBtn_->setEnabled(false);
  tab_.moveCancel_.cancel();
}

void TrashActions::purge() {
  if (tab_.lastMoved_.empty() || tab_.moving_) return;
  const auto n = static_cast<int>(tab_.lastMoved_.size());
  QString text = qs(
      base::format("将从废纸篓中彻底删除刚移入的 %d 项（共 %s）。\n\n删除后无法恢复，确定继续吗？",
                   n, base::humanBytes(bytes()).c_str()));
  dialogs::confirm(tab_.win_, "确认彻底删除", text, [this] {
    // Purging borrows the moving flag and the move task, which keeps moves and undos out while it
    // runs.
    tab_.moving_ = true;
    tab_.undoBtn_->setEnabled(false);
    tab_.cleanBtn_->setEnabled(false);
    tab_.rescanBtn_->setEnabled(false);
    purgeBtn_->setEnabled(false);
    // The widget may be deleted while the worker runs. The pointer is only followed inside the
    // posted functions, after a check.
    QPointer<TrashActions> self(this);
    auto status = [self](const QString& line) {
      post([self, line] {
        if (self) self->tab_.setStatus(line);
      });
    };
    // The worker gets its own copy of the items and so does not read the tab's list.
    tab_.moveTask_.run([self, status, items = tab_.lastMoved_] {
      PurgeRun run = purgeAll(items, status);
      post([self, run = std::move(run)]() mutable {
        if (self) self->onPurgeDone(std::move(run));
      });
    });
  });
}

void TrashActions::setPurgeEnabled(bool on) {
  purgeBtn_->setEnabled(on);
}

void TrashActions::onPurgeDone(PurgeRun run) {
  // The task is joined before the flag is cleared, so a new move cannot start on a task that is
  // still finishing.
  tab_.moveTask_.join();
  tab_.moving_ = false;
  // Takes only the list out of run; the outcome text below needs just the counts and the first
  // error.
  tab_.lastMoved_ = std::move(run.left);
  tab_.undoBtn_->setEnabled(true);
  tab_.undoBtn_->setVisible(!tab_.lastMoved_.empty());
  tab_.rescanBtn_->setEnabled(!tab_.busy_);
  purgeBtn_->setEnabled(true);
  refresh();
  QString text = purgeOutcomeText(run);
  tab_.setStatus(text);
  // Has to come after moving_ is cleared, as the clean button is enabled from that flag.
  tab_.updateSum();
  emit purged();
}

}  // namespace kelvo::ui
