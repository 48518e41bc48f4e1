// restore/: the restore window of a backup: its dates (backup_dates.*), the whole backup as it
// stood at the chosen one with a search (entries_model.*), restoring a file or folder as of that
// date in place or to another folder, and deleting a date's history (restore_actions.cpp), and
// reading the whole backup back (restore_verify.cpp).
#pragma once

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "backup/restore.h"
#include "backup/verify.h"
#include "base/cancel.h"
#include "ui/restore/backup_dates.h"
#include "ui/restore/entries_model.h"
#include "ui/widgets/elided_label.h"
#include "ui/widgets/util.h"
#include "ui/widgets/worker.h"

namespace kelvo::ui {

// The restore window of one backup: its dates (each run of its history, newest first, the newest
// being the backup as it stands), the whole backup as it stood at the chosen date with a search,
// restoring a file or folder as of that date to where it came from or to a folder the user
// picks, and deleting the history of a date. All reading, copying and deleting runs on threads of
// the window's own; closing the window stops them.
class RestoreWindow : public QWidget {
  // Found among its parent's children by type.
  Q_OBJECT

 public:
  RestoreWindow(QWidget* parent, std::string dst);
  ~RestoreWindow() override;

  const std::string& dst() const { return dst_; }
  // Reads the dates anew, then the backup as of the one at row `row` (clamped).
  void reload(int row = 0);
  void chooseVersion(int row);
  // Filters the entries by what the search field holds.
  void applySearch();
  void restoreHere();
  void restoreTo();
  void cancelRestore();
  // Reads the backup back, every date of it (with `repairFrom`, mending what that source holds).
  void startVerify(const std::string& repairFrom = "");
  void cancelVerify();
  // Asks, with the room it takes, whether to delete the chosen date's history; deletes it on yes.
  void deleteVersion();
  bool restoring() const { return restoring_; }
  bool verifying() const { return verifying_; }
  static constexpr int kBarSteps = 1000;  // the restore bar's range
  bool busy() const { return restoring_ || pruning_ || verifying_; }
  // The date and entry that a restore would take; null when nothing is chosen.
  const BackupDate* currentDate() const;
  const backup::AsOfEntry* currentEntry() const;

  // The window's widgets, for tests, which use them as a user would.
  ElidedLabel* dstLabel() const { return dstLabel_; }
  ElidedLabel* originLabel() const { return originLabel_; }
  QListWidget* versionList() const { return versionList_; }
  QPushButton* deleteButton() const { return deleteBtn_; }
  QLineEdit* searchEntry() const { return searchEntry_; }
  QTableView* entryTable() const { return entryTable_; }
  EntriesModel* model() const { return model_; }
  QLabel* countLabel() const { return countLabel_; }
  QProgressBar* busyBar() const { return busyBar_; }
  QPushButton* restoreButton() const { return restoreBtn_; }
  QPushButton* restoreToButton() const { return restoreToBtn_; }
  QPushButton* cancelButton() const { return cancelBtn_; }
  QPushButton* verifyButton() const { return verifyBtn_; }
  QProgressBar* bar() const { return bar_; }
  ElidedLabel* statusLabel() const { return statusLabel_; }

 signals:
  // After the drive's free space changed: a date deleted, something restored.
  void spaceChanged();
  // After a verify of the remembered backup, which the settings now record.
  void verified();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QWidget* buildVersionPane();
  QWidget* buildEntryPane();
  QLayout* buildActions();
  void onDates(const std::expected<std::vector<backup::RunInfo>, base::Error>& r,
               const std::string& origin, bool known, int row);
  // Keeps in the settings that the user confirmed the backup's recorded original place.
  void confirmOrigin();
  void onEntries(std::expected<Entries, base::Error> r);
  void onFiltered(uint64_t generation, std::vector<uint32_t> rows);
  // Selects the entry that was chosen at the date before, where this date has it too.
  void selectKept();
  void startRestore(backup::RestoreRequest req);
  void onProgress(const backup::Progress& p);
  void onRestored(const backup::RestoreResult& r);
  void onVerifyProgress(const backup::Progress& p);
  void onVerified(const backup::VerifyResult& r);
  // Keeps a verify of the remembered backup in the settings as its last.
  void recordVerify(const backup::VerifyResult& r);
  void askToDelete(const BackupDate& date, int64_t bytes);
  void startPrune(const BackupDate& date);
  void onPruned(const BackupDate& date, const std::expected<int64_t, base::Error>& r);
  void updateButtons();
  // Whether a run writes into the backup now; the delete button follows.
  void lookForRun();
  void updateCount();
  void setReading(bool reading);
  // A background task of this window's has stopped: the window goes now if it was closed.
  bool goneOnceIdle();
  // Starts `read` on the reading thread, in place of what it read before.
  void startReading(std::function<void(const base::CancelToken&, uint64_t seq)> read);
  // The title of the date of `run`, as the tool tips of the entries name it.
  QString titleOf(const std::string& run) const;

  ElidedLabel* dstLabel_;
  ElidedLabel* originLabel_;
  QListWidget* versionList_;
  QPushButton* deleteBtn_;
  QLineEdit* searchEntry_;
  QTableView* entryTable_;
  EntriesModel* model_;
  QLabel* countLabel_;
  QProgressBar* busyBar_;  // moves while the chosen date's tree is read
  QPushButton* restoreBtn_;
  QPushButton* restoreToBtn_;
  QPushButton* cancelBtn_;
  QPushButton* verifyBtn_;
  QProgressBar* bar_;
  ElidedLabel* statusLabel_;
  std::string dst_;
  std::string origin_;  // where the backup was made from; "" when unknown
  // origin_ is a place this machine knows for the backup (remembered or confirmed before): a
  // restore there asks nothing.
  bool originKnown_ = false;
  std::vector<BackupDate> dates_;
  QAction* deleteAction_;
  QString notice_;       // said in place of the count of dates once they are read again
  std::string keepRel_;  // the entry chosen at the last date
  QTimer* searchTimer_;
  bool restoring_ = false;
  bool pruning_ = false;
  bool verifying_ = false;
  bool runWrites_ = false;  // a run holds the backup's lock
  static constexpr int kLockLookMs = 1000;
  bool closing_ = false;  // closed while a task ran: it goes once the task has stopped
  uint64_t readSeq_ = 0;  // the latest read; the results of earlier ones are dropped
  base::CancelToken readCancel_;
  base::CancelToken restoreCancel_;
  base::CancelToken verifyCancel_;
  std::shared_ptr<std::atomic<uint64_t>> searchGeneration_ =
      std::make_shared<std::atomic<uint64_t>>(0);
  std::shared_ptr<std::atomic<int64_t>> lastReport_ = std::make_shared<std::atomic<int64_t>>(kReportAlways);
  // Declared last, joined first: nothing they post arrives at a window that is gone.
  Worker readTask_;
  Worker searchTask_;
  Worker restoreTask_;
  Worker pruneTask_;
  Worker verifyTask_;
};

// The restore window of `dst`: the one already open for it, raised, or a new one.
RestoreWindow* showRestoreWindow(QWidget* parent, const std::string& dst);

}  // namespace kelvo::ui
