// backup/: the "备份用户文件" tab. The view (backup_tab.*: frame and options; destination.cpp: the
// drive list and the drive known by its UUID; whose_options.cpp: whose options the form shows;
// run.cpp: the run, its progress and outcome) and the remembered backup that starts by itself
// when its drive is plugged in or on its schedule (auto_backup.*, its place in the view in
// auto_backup_row.cpp, plug-ins told apart by plug_in.h). The row of its options is a setting
// and lives in settings/.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>
#include <atomic>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "backup/mirror.h"
#include "backup/verify.h"
#include "base/cancel.h"
#include "config/config.h"
#include "drives/drives.h"
#include "ui/desktop/desktop_services.h"
#include "ui/desktop/drive_watch.h"
#include "ui/widgets/elided_label.h"
#include "ui/widgets/util.h"
#include "ui/widgets/worker.h"

namespace kelvo::ui {

// The "备份用户文件" tab: pick a source and a destination, run the mirror on a thread of its own,
// show its progress and outcome.
class BackupTab : public QWidget {
  Q_OBJECT

 public:
  BackupTab(QWidget* win, config::Config& cfg);

  void chooseSrc();
  void chooseDst();
  void refreshDrives();
  void onDstSelect(const QString& name);
  std::string dstPath() const;
  void start();
  // Makes the form's source and destination, with its options, the remembered backup.
  void rememberForm();
  // With the delete option, what would be removed is worked out first and confirmed.
  void compareFirst(backup::Options o);
  void onCompared(const backup::PlanResult& r, const backup::Options& o);
  // Carries out exactly `plan`, the one the user confirmed.
  void applyPlan(std::shared_ptr<const backup::Plan> plan, backup::Options o);
  void backUpWithoutDeleting(backup::Options o);
  void launch(backup::Options o);
  void cancelRun();
  void openRestore();
  // The remembered backup was verified elsewhere (its restore window): the settings say how.
  void adoptVerify();
  // Reads the destination's backup back (with `repairFrom`, mending what that source holds).
  void startVerify(const std::string& repairFrom = "");
  // Reads the remembered backup in `dst` back by itself, quietly: only damage is said, in the
  // log and the status line, and by verifyFoundDamage().
  void verifyRemembered(const std::string& dst);
  bool verifying() const { return verifying_; }
  void verifyFinished(const backup::VerifyResult& r);
  void status(const backup::Progress& p);
  void finish(const backup::Stats& st, const base::Error& err);
  // One line of the log; control characters in it show as oneLine() writes them.
  void log(const QString& line);
  // Opens the file of a run's failures; says so where nothing can.
  void openLog(const QString& path);
  // Tests open files with an opener of their own in place of the desktop's.
  void setUrlOpener(std::function<bool(const QUrl&)> open) { openUrl_ = std::move(open); }

  static constexpr int kBarSteps = 1000;  // the bar's range while the share of work is known

  // A folder picked as the destination, in place of a drive of the drop-down; "" for none.
  const std::string& customDst() const { return customDst_; }
  void setCustomDst(std::string dst) { customDst_ = std::move(dst); }
  bool running() const { return running_; }  // a run is under way
  // The patterns the last start() gave its run: junk names, the entry's lines, hidden names.
  const std::vector<std::string>& lastExcludes() const { return lastExcludes_; }
  // The view's widgets, for tests, which use them as a user would.
  QLineEdit* srcEntry() const { return srcEntry_; }
  QPushButton* browseSrc() const { return browseSrc_; }
  QComboBox* dstSelect() const { return dstSelect_; }
  ElidedLabel* dstLabel() const { return dstLabel_; }
  QLabel* driveNote() const { return driveNote_; }
  QPushButton* browseDst() const { return browseDst_; }
  QPushButton* refreshButton() const { return refreshBtn_; }
  QPushButton* ejectButton() const { return ejectBtn_; }
  QLabel* optionsOwner() const { return optionsOwner_; }
  QCheckBox* excludeJunk() const { return excludeJunk_; }
  QCheckBox* skipHidden() const { return skipHidden_; }
  QPlainTextEdit* excludeEntry() const { return excludeEntry_; }
  QCheckBox* deleteStale() const { return deleteStale_; }
  QCheckBox* verifyHash() const { return verifyHash_; }
  QCheckBox* keepHistory() const { return keepHistory_; }
  QPushButton* startButton() const { return startBtn_; }
  QPushButton* cancelButton() const { return cancelBtn_; }
  QPushButton* restoreButton() const { return restoreBtn_; }
  QPushButton* verifyButton() const { return verifyBtn_; }
  QPushButton* rememberButton() const { return rememberBtn_; }
  QProgressBar* bar() const { return bar_; }
  ElidedLabel* fileLabel() const { return fileLabel_; }
  ElidedLabel* statLabel() const { return statLabel_; }
  QPlainTextEdit* logEntry() const { return logEntry_; }
  // Where the remembered backup puts the row of its options, and its notice over the log.
  void addOptionsRow(QWidget* row);
  void overlayOnLog(QWidget* notice);

  // The drive the destination lies on, known by its UUID: a drive chosen in the drop-down (an
  // empty folder) or a folder picked on it. Kept while the drive is unplugged.
  struct OnDrive {
    std::string uuid, label, folder;
  };
  // Starts the mount watch; the window does once it is on screen.
  void watchDrives();
  bool watchingDrives() const { return watch_ != nullptr; }

  // The drives of the last look, in the drop-down's order.
  const std::vector<drives::Drive>& drivesSeen() const { return drives_; }
  // The drive that holds the destination, where it is a disk that can be ejected; or nullptr.
  const drives::Drive* currentDrive() const;
  // The same for the destination of the run under way or last ended, which a run by itself
  // chose whatever the form shows.
  const drives::Drive* runDrive() const;
  // Sets the form to the remembered backup and starts it, as a run that started by itself.
  void startRemembered();
  void ejectDrive();  // the drive of the form's destination
  // The drive that holds `dst`, as the drives are now.
  void ejectDriveOf(const std::string& dst);
  void updateEject();
  // The heading over the options, after the form's source, destination or options changed.
  void showWhoseOptions();
  // What the destination's drive cannot hold, which the backup keeps in its record.
  void showDriveNote();
  // What the mount watch calls: the drive list is looked at anew, then mountEvent().
  void mountChanged();

 signals:
  void idle();  // after a run has ended, or one asked about has not started
  // After a run has been set up; once it has ended (before its outcome is shown).
  void runStarted();
  void runFinished(const backup::Stats& st, const base::Error& err);
  // After each event of the mount watch, with the drives as they are now; never after any
  // other look at the drives (a refresh, the end of a run).
  void mountEvent(const std::vector<drives::Drive>& now);
  void remembered();  // after "记住此备份"
  void verified();    // after a verify of the remembered backup, which the settings now record
  // A verify of the remembered backup by itself found what `summary` says.
  void verifyFoundDamage(const QString& summary);

 private:
  void build();
  QHBoxLayout* buildSourceRow();
  QHBoxLayout* buildDestinationRow();  // the row, and the label under it
  void buildOptions();
  void buildRunWidgets();
  void saveOptions();
  // The checks on the form's two paths, said in a dialog; true when they pass.
  bool formReady(const std::string& src, const std::string& dst);
  // Sets up a run of `o` (its progress, its cancellation, the view), whose patterns go() adds.
  void begin(backup::Options o, const QString& srcShown, bool remembered);
  void go(std::vector<std::string> excludes);
  // The outcome of a run that ended: status line, dialog and log.
  void showOutcome(const backup::Stats& st);
  void showFailures(const backup::Stats& st, const QString& outcome);
  void showVerified(const backup::VerifyResult& r);
  void beginVerify(const std::string& dst, const std::string& repairFrom);
  void recordVerify(const backup::VerifyResult& r);
  // The window waits hidden in the tray: an outcome is no dialog then.
  bool inTray() const;
  // A picked folder has an entry of its own in the drop-down, chosen while it is the destination.
  void showCustomChoice();
  // Shows the drive of `wanted`: chosen where it is mounted, else an entry "NAME（未连接）".
  void showWanted();
  bool absentChosen() const;
  // The form's source and destination are the remembered backup's; its options are.
  bool formIsRememberedPlace() const;
  bool formHasRememberedOptions() const;
  OnDrive onDriveFor(const std::string& folder) const;
  // The destination and the form as the settings remember them.
  void restoreDestination();
  void restoreForm();
  // Keeps the run's definition in the settings file.
  void rememberDefinition(const std::string& src, const std::string& dst);
  void ejected(const desktop::EjectResult& r);

  QWidget* win_;
  config::Config& cfg_;  // the remembered backup is written back when a run starts
  std::map<QString, drives::Drive> driveNames_;
  std::string customDst_;
  base::CancelToken cancel_;
  bool running_ = false;
  Worker runTask_;
  bool autoRun_ = false;  // the run under way started by itself
  OnDrive wanted_;
  // Nanoseconds on the monotonic clock of the last report handed to the UI thread; shared with the
  // run's thread, which alone touches it while a run is under way.
  std::shared_ptr<std::atomic<int64_t>> lastUI_ =
      std::make_shared<std::atomic<int64_t>>(kReportAlways);
  std::vector<std::string> lastExcludes_;

  QLineEdit* srcEntry_;
  QPushButton* browseSrc_;
  QComboBox* dstSelect_;
  ElidedLabel* dstLabel_;
  QLabel* driveNote_;
  QPushButton* browseDst_;
  QPushButton* refreshBtn_;
  QPushButton* ejectBtn_;
  // Over the options: whether they are the remembered backup's or a run by hand's alone.
  QLabel* optionsOwner_;
  QCheckBox* excludeJunk_;
  QCheckBox* skipHidden_;
  QPlainTextEdit* excludeEntry_;
  QCheckBox* deleteStale_;
  QCheckBox* verifyHash_;
  QCheckBox* keepHistory_;  // its state is kept in the settings
  QPushButton* startBtn_;
  QPushButton* cancelBtn_;
  QPushButton* restoreBtn_;   // opens the restore window of the destination
  QPushButton* verifyBtn_;    // reads the destination's backup back
  bool verifying_ = false;    // the task under way is a verify, not a run
  bool verifyQuietly_ = false;       // that verify started by itself
  bool verifyOfRemembered_ = false;  // it reads the remembered backup: it is recorded
  QPushButton* rememberBtn_;  // "记住此备份": the form becomes the remembered backup
  QProgressBar* bar_;
  ElidedLabel* fileLabel_;  // one line each: the rows below never move
  ElidedLabel* statLabel_;
  QPlainTextEdit* logEntry_;
  QVBoxLayout* optionsLayout_;            // the options, in their scroll area
  QGridLayout* logArea_;                  // the log, and notices drawn over its top
  desktop::DriveWatch* watch_ = nullptr;  // from watchDrives() on
  desktop::Ejector ejector_;
  std::vector<drives::Drive> (*listDrives_)() = drives::List;
  std::function<bool(const QUrl&)> openUrl_;
  std::vector<drives::Drive> drives_;
  const drives::Drive* ejectableHolding(const std::string& dst) const;
  backup::Options pending_;      // the run between begin() and go()
  std::string runSrc_, runDst_;  // the paths of the run under way or last ended
  // How the last run that ended went, whichever backup it was: a backup remembered right after
  // runs of it by hand has those for its last run.
  struct EndedRun {
    std::string src, dst;
    int64_t failed = 0;
    base::Error err;
    std::time_t at = 0;  // 0: none yet
  } lastEnded_;
  void adoptLastEnded(const std::string& src, const std::string& dst);
  bool runOfRemembered_ = false;  // the run under way is the remembered backup: it is recorded

 public:
  // Tests point this at a fake drive list.
  void setDriveLister(std::vector<drives::Drive> (*lister)()) { listDrives_ = lister; }
};

BackupTab* newBackupTab(QWidget* win, config::Config& cfg);

}  // namespace kelvo::ui
