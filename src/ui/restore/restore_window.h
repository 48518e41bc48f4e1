// restore/: the restore window of a backup: its versions, the entries of one with a search
// (entries_model.*), and restoring a file or folder in place or to another folder.
#pragma once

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
#include <memory>
#include <string>
#include <vector>

#include "backup/restore.h"
#include "base/cancel.h"
#include "ui/restore/entries_model.h"
#include "ui/widgets/elided_label.h"
#include "ui/widgets/worker.h"

namespace kelvo::ui {

// The restore window of one backup: its versions (the current backup, then each run's history,
// newest first), the entries of the chosen one with a search, and restoring a file or folder to
// where it came from or to a folder the user picks. All reading and copying runs on threads of
// the window's own; closing the window stops them.
class RestoreWindow : public QWidget {
  Q_OBJECT  // found among its parent's children by type

      public : RestoreWindow(QWidget* parent, std::string dst);
  ~RestoreWindow() override;

  const std::string& dst() const { return dst_; }
  // Reads the versions anew (and then the entries of the first).
  void reload();
  void chooseVersion(int row);
  // Filters the entries by what the search field holds.
  void applySearch();
  void restoreHere();
  void restoreTo();
  void cancelRestore();
  bool restoring() const { return restoring_; }
  // The version and entry that a restore would take; null when nothing is selected.
  const backup::Version* currentVersion() const;
  const backup::VersionEntry* currentEntry() const;

  ElidedLabel* dstLabel;
  ElidedLabel* originLabel;
  QListWidget* versionList;
  QLineEdit* searchEntry;
  QTableView* entryTable;
  EntriesModel* model;
  QLabel* countLabel;
  QPushButton* restoreBtn;
  QPushButton* restoreToBtn;
  QPushButton* cancelBtn;
  QProgressBar* bar;
  ElidedLabel* statusLabel;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QWidget* buildVersionPane();
  QWidget* buildEntryPane();
  QLayout* buildActions();
  void onVersions(const std::expected<std::vector<backup::Version>, base::Error>& r,
                  const std::string& origin);
  void onEntries(std::expected<Entries, base::Error> r);
  void onFiltered(uint64_t generation, std::vector<uint32_t> rows);
  void startRestore(backup::RestoreRequest req);
  void onProgress(const backup::Progress& p);
  void onRestored(const backup::RestoreResult& r);
  void updateButtons();
  void updateCount();
  // Starts `read` on the reading thread, in place of what it read before.
  void startReading(std::function<void(const base::CancelToken&, uint64_t seq)> read);

  std::string dst_;
  std::string origin_;  // where the backup was made from; "" when unknown
  std::vector<backup::Version> versions_;
  QTimer* searchTimer_;
  bool restoring_ = false;
  bool closing_ = false;  // closed while a restore ran: it goes once the restore has stopped
  uint64_t readSeq_ = 0;  // the latest read; the results of earlier ones are dropped
  base::CancelToken readCancel_;
  base::CancelToken restoreCancel_;
  std::shared_ptr<std::atomic<uint64_t>> searchGeneration_ =
      std::make_shared<std::atomic<uint64_t>>(0);
  std::shared_ptr<std::atomic<int64_t>> lastReport_ = std::make_shared<std::atomic<int64_t>>(0);
  // Declared last, joined first: nothing they post arrives at a window that is gone.
  Worker readTask_;
  Worker searchTask_;
  Worker restoreTask_;
};

// The restore window of `dst`: the one already open for it, raised, or a new one.
RestoreWindow* showRestoreWindow(QWidget* parent, const std::string& dst);

// "当前备份" or the local time of a history run, for the list of versions.
QString versionTitle(const backup::Version& v);

}  // namespace kelvo::ui
