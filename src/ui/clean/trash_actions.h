#pragma once

#include <QPushButton>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/cancel.h"
#include "base/error.h"
#include "junk/rules.h"
#include "trash/trash.h"

namespace kelvo::ui {

class CleanTab;

// What a move of ticked paths to the Trash came to.
struct MoveRun {
  int done = 0;
  int failed = 0;
  base::Error first;  // the first failure
  bool cancelled = false;
  std::vector<trash::Moved> moved;
  std::vector<std::string> movedPaths;  // the paths as they were given, of the items moved
};

// Moves `paths` one after another (background thread); `status` gets each step's line, with the
// bytes copied when an item has to be copied, at most ten times a second.
MoveRun moveAll(const std::vector<std::string>& paths, const base::CancelToken& cancel,
                const std::function<void(const QString&)>& status);
// The status line after a move.
QString moveOutcomeText(const MoveRun& run);

// What putting the items of a move back came to.
struct UndoRun {
  int back = 0;
  int gone = 0;    // no longer in the Trash
  int failed = 0;  // still in the Trash
  base::Error first;
};
UndoRun restoreAll(const std::vector<trash::Moved>& items);
QString undoOutcomeText(const UndoRun& run);

// What removing the items of a move from the Trash came to.
struct PurgeRun {
  int removed = 0;
  int gone = 0;
  int failed = 0;
  base::Error first;
  int64_t freed = 0;
  std::vector<trash::Moved> left;  // still in the Trash
};
PurgeRun purgeAll(const std::vector<trash::Moved>& items,
                  const std::function<void(const QString&)>& status);
QString purgeOutcomeText(const PurgeRun& run);

// The clean view's buttons for what follows a move: "彻底删除（N 项 / SIZE）" removes the items
// just moved from the Trash for good; "停止" stops a move, within an item too.
class TrashActions : public QWidget {
  Q_OBJECT

 public:
  explicit TrashActions(CleanTab& tab);

  // A move has ended: the sizes of its items, as the scan measured them, are taken from the rows
  // before the rescan replaces them.
  void moved(const std::vector<junk::Result>& rows);
  // Shows the purge button for the items of the last move, if any.
  void refresh();
  // A move runs: it can be stopped; nothing can be purged meanwhile.
  void setMoving(bool moving);
  void stopMove();
  bool stopRequested() const { return stopRequested_; }
  // Asks, then removes the items of the last move from the Trash.
  void purge();
  // Nothing can be purged while an undo runs.
  void setPurgeEnabled(bool on);

  // For tests, which press them as a user would.
  QPushButton* purgeButton() const { return purgeBtn_; }
  QPushButton* stopButton() const { return stopBtn_; }

 signals:
  // A purge has ended; the drives' free space has changed.
  void purged();

 private:
  void onPurgeDone(PurgeRun run);
  int64_t bytes() const;  // of the items of the last move

  CleanTab& tab_;
  QPushButton* purgeBtn_;
  QPushButton* stopBtn_;
  std::map<std::string, int64_t> sizes_;  // of the moved rows, by path
  bool stopRequested_ = false;
};

}  // namespace kelvo::ui
