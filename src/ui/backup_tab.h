#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "backup/mirror.h"
#include "base/cancel.h"
#include "config/config.h"
#include "drives/drives.h"
#include "ui/elided_label.h"
#include "ui/worker.h"

namespace kelvo::ui {

// The "备份用户文件" tab: pick a source and a destination, run the mirror on a thread of its own,
// show its progress and outcome.
class backupTab : public QWidget {
 public:
  backupTab(QWidget* win, config::Config& cfg);

  void chooseSrc();
  void chooseDst();
  void refreshDrives();
  void onDstSelect(const QString& name);
  std::string dstPath() const;
  void start();
  // With the delete option, what would be removed is worked out first and confirmed.
  void compareFirst(backup::Options o);
  void onCompared(const backup::PlanResult& r, const backup::Options& o);
  // Carries out exactly `plan`, the one the user confirmed.
  void applyPlan(std::shared_ptr<const backup::Plan> plan, backup::Options o);
  void launch(backup::Options o);
  void cancelRun();
  void openRestore();
  void status(const backup::Progress& p);
  void finish(const backup::Stats& st, const base::Error& err);
  // One line of the log; control characters in it show as oneLine() writes them.
  void log(const QString& line);

  QWidget* win;
  config::Config& cfg;
  QLineEdit* srcEntry;
  QPushButton* browseSrc;
  QComboBox* dstSelect;
  ElidedLabel* dstLabel;
  std::map<QString, drives::Drive> driveNames;
  std::string customDst;
  QPushButton* browseDst;
  QPushButton* refreshBtn;
  QCheckBox* excludeJunk;
  QCheckBox* skipHidden;
  QPlainTextEdit* excludeEntry;
  QCheckBox* deleteStale;
  QCheckBox* verifyHash;
  QCheckBox* keepHistory;  // its state is kept in the settings
  QPushButton* startBtn;
  QPushButton* cancelBtn;
  QPushButton* restoreBtn;  // opens the restore window of the destination
  QProgressBar* bar;
  QLabel* fileLabel;
  QLabel* statLabel;
  QPlainTextEdit* logEntry;
  base::CancelToken cancel;
  bool running = false;
  Worker runTask;
  std::function<void()> onIdle;  // after a run has ended
  // Nanoseconds on the monotonic clock of the last report handed to the UI thread; shared with the
  // run's thread, which alone touches it while a run is under way.
  static constexpr int64_t kNever = INT64_MIN;
  std::shared_ptr<std::atomic<int64_t>> lastUI = std::make_shared<std::atomic<int64_t>>(kNever);

  // The patterns the last start() gave its run: junk names, the entry's lines, hidden names.
  std::vector<std::string> lastExcludes;

 private:
  void build();
  QHBoxLayout* buildSourceRow();
  QHBoxLayout* buildDestinationRow();  // the row, and the label under it
  void buildOptions();
  void buildRunWidgets();
  // The outcome of a run that ended: status line, dialog and log.
  void showOutcome(const backup::Stats& st);
  // A picked folder has an entry of its own in the drop-down, chosen while it is the destination.
  void showCustomChoice();
  std::vector<drives::Drive> (*listDrives_)() = drives::List;

 public:
  // Tests point this at a fake drive list.
  void setDriveLister(std::vector<drives::Drive> (*lister)()) { listDrives_ = lister; }
};

backupTab* newBackupTab(QWidget* win, config::Config& cfg);

// Hands `p` to the UI thread unless the last report went less than 100 ms ago; a report made at
// kNever always goes.
void onProgress(const std::shared_ptr<std::atomic<int64_t>>& lastUI, int64_t nowNs,
                const std::function<void()>& handOver);

}  // namespace kelvo::ui
