// clean/: the "清理开发垃圾" tab. The view (clean_tab.*: frame and selection; scan.cpp; table.cpp;
// move.cpp), its table model (results_model.*) and what follows a move to the Trash: undo, purge
// and stopping a move (trash_actions.*).
#pragma once

#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "base/cancel.h"
#include "base/error.h"
#include "config/config.h"
#include "junk/rules.h"
#include "trash/trash.h"
#include "ui/clean/caches_section.h"
#include "ui/clean/results_model.h"
#include "ui/clean/trash_actions.h"
#include "ui/widgets/elided_label.h"
#include "ui/widgets/util.h"
#include "ui/widgets/worker.h"

namespace kelvo::ui {

// The "清理开发垃圾" tab: scan a folder, tick finds, move them to the Trash. Everything here lives
// on the UI thread; scans and moves run on threads of their own and report back through post().
class CleanTab : public QWidget {
  Q_OBJECT

 public:
  CleanTab(QWidget* win, config::Config& cfg);

  void chooseRoot();
  // The user's scan (the button): it also ends what can be undone.
  void scan();
  // What a scan does with the ticks: a new look starts with none; the look that follows a move
  // (or an undo) keeps those of the rows found again.
  enum class Ticks { Clear, Keep };
  void startScan(Ticks ticks = Ticks::Clear);
  void cancelScan();
  // Cancels a scan and a move, for a window that closes; idle() follows once each has stopped.
  void stopAll();
  void setSel(const std::string& path, bool v);
  void updateSum();
  void setAll(bool v);
  void toggleCurrent();
  // Orders the rows by a column; a new scan starts largest first again.
  void sortBy(int column, Qt::SortOrder order);
  // The row's context menu: its parent folder in the file manager, or its path to the clipboard.
  void showRowMenu(const QPoint& pos);
  void openParentOf(int row);
  void copyPathOf(int row);
  const junk::Result* resultAt(int row) const;  // null outside the table
  // Tests open folders with an opener of their own in place of the desktop's.
  void setUrlOpener(std::function<bool(const QUrl&)> open) { openUrl_ = std::move(open); }
  // A line above the status line's own text, until the next scan.
  void showNote(const QString& note);
  void invert();
  void clean();

  // The folder a scan looks through; the home folder until the user picks another.
  const std::string& root() const { return root_; }
  void setRoot(std::string root) { root_ = std::move(root); }
  // The finds of the scan under way or last ended, and the ticked ones among them.
  const std::vector<junk::Result>& results() const { return results_; }
  const Selection& selection() const { return sel_; }
  bool busy() const { return busy_; }      // a scan runs
  bool moving() const { return moving_; }  // a move to the Trash, an undo or a purge runs
  // A scan's steps below arrive while a scan runs, and other work waits for a scan or a move:
  // a test or a bench that stands in for them says when one begins and ends.
  void setBusy(bool on) { busy_ = on; }
  void setMoving(bool on) { moving_ = on; }
  TrashActions* trashActions() const { return trashActions_; }  // "彻底删除", stopping a move
  CachesSection* cachesSection() const { return cachesSection_; }  // "全局缓存"
  // The view's widgets, for tests, which use them as a user would.
  ElidedLabel* rootLabel() const { return rootLabel_; }
  QLabel* statusLabel() const { return statusLabel_; }
  QLabel* sumLabel() const { return sumLabel_; }
  QLabel* spaceLabel() const { return spaceLabel_; }  // what the finds free together
  QTableView* table() const { return table_; }
  ResultsModel* model() const { return model_; }
  QPushButton* rescanButton() const { return rescanBtn_; }
  QPushButton* cancelButton() const { return cancelBtn_; }
  QPushButton* cleanButton() const { return cleanBtn_; }
  QPushButton* selectAllButton() const { return selectAllBtn_; }
  QPushButton* invertButton() const { return invertBtn_; }
  QPushButton* clearButton() const { return clearBtn_; }
  QPushButton* settingsButton() const { return settingsBtn_; }
  QPushButton* undoButton() const { return undoBtn_; }
  // The steps that the scan and move threads hand to the UI thread.
  void onFound(const junk::Result& r);
  // The walk is over; `done` of the `total` finds are measured.
  void onMeasured(int64_t done, int64_t total);
  // `unreadable`: folders the walk could not read and left out.
  void onScanDone(std::vector<junk::Result> list, const base::Error& err, int64_t unreadable = 0);
  void onCleanDone(MoveRun run);
  // Puts the items of the last move back where they came from.
  void undo();
  void onUndoDone(const UndoRun& run);
  // Row heights follow the path's wrapped line count, for the rows on screen only.
  void setRowHeight(int row, const std::string& path);

 signals:
  // A scan, a move or a purge has stopped.
  void idle();
  // After a move, an undo or a purge: the drives' free space has changed.
  void spaceChanged();

 private:
  friend class TrashActions;
  void buildLayout();
  void buildTable();
  void setStatus(const QString& text);
  // A scan's line, below the outcome of the move that started the scan, if any.
  void setScanStatus(const QString& text);
  void keepTicksOfRows();
  void scheduleRefresh();
  void refreshTable();
  // The line above the finds: their space together and the part ticked.
  void showSpace();
  void doClean(std::vector<std::string> paths);
  void fitVisibleRows();

  QWidget* win_;
  config::Config& cfg_;
  std::string root_;
  std::vector<junk::Result> results_;
  Selection sel_;
  bool refreshPending_ = false;  // a coalesced table refresh is scheduled
  bool busy_ = false;
  bool moving_ = false;           // a move to the Trash runs; the clean button stays off meanwhile
  base::CancelToken cancel_;      // the scan's
  base::CancelToken moveCancel_;  // the move's: stops it before the next path
  Worker scanTask_;
  Worker moveTask_;
  std::vector<trash::Moved> lastMoved_;  // the last move's items, until the user's next scan
  TrashActions* trashActions_;           // "彻底删除" and stopping a move
  CachesSection* cachesSection_;         // "全局缓存", listed after a scan of the home folder

  ElidedLabel* rootLabel_;
  QLabel* statusLabel_;
  QLabel* sumLabel_;
  QLabel* spaceLabel_;  // what the finds free together, above them
  QTableView* table_;
  ResultsModel* model_;
  QPushButton* rescanBtn_;
  QPushButton* cancelBtn_;
  QPushButton* cleanBtn_;
  QPushButton* selectAllBtn_;
  QPushButton* invertBtn_;
  QPushButton* clearBtn_;
  QPushButton* settingsBtn_;
  QPushButton* undoBtn_;
  std::function<bool(const QUrl&)> openUrl_;
  QString moveOutcome_;  // kept on the status line through the rescan that follows a move
  bool afterMove_ = false;  // the scan under way or last ended followed a move or an undo
};

CleanTab* newCleanTab(QWidget* win, config::Config& cfg);

}  // namespace kelvo::ui
