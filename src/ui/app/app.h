// app/: the shell. The main window with its two tabs, Run() (the application object, the
// Chinese locale and translations, the theme with the embedded CJK faces, keyboard conventions)
// and what the window remembers of itself. The parts it puts together live in the folders beside.
#pragma once

#include <QApplication>
#include <QMainWindow>

#include "backup/mirror.h"
#include "config/config.h"

class QTabWidget;

namespace kelvo::ui {

class CleanTab;
class BackupTab;
class AutoBackup;
namespace desktop {
class SleepInhibitor;
class Tray;
}  // namespace desktop

// When the backup view (and the remembered backup that hangs on it) is built: with the window, or
// once the window has been painted, which the program's own start does so that only the clean view
// stands between the start and the first paint.
enum class BackupView { WithWindow, AfterFirstPaint };

// The main window. Closing it while a backup or a move runs asks first; on yes the work is
// cancelled and the window closes once it has stopped at its next check.
class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  explicit MainWindow(config::Config& cfg, BackupView when = BackupView::WithWindow);

  CleanTab* cleanTab() const { return clean_; }
  BackupTab* backupTab() const { return backup_; }        // null until buildBackupView()
  AutoBackup* autoBackup() const { return autoBackup_; }  // built with the backup view
  desktop::Tray* tray() const { return tray_; }
  // The user chose to quit; the window closes when the work has stopped.
  bool quitting() const { return quitting_; }
  // Title and text of the last desktop notification, for tests.
  const QString& lastNotification() const { return lastNotification_; }
  bool notificationSent() const { return !lastNotification_.isEmpty(); }

  // Ends the program, as closing the window does without a tray.
  void quitFromTray();
  // Shows the window in front of the others (from the tray, the taskbar or minimized), with
  // `tab` in front when given.
  void showInFront(QWidget* tab = nullptr);
  // The session ends the program (SIGTERM): the window's size and tab are kept, work is
  // cancelled, and the program ends without a question.
  void endSession();
  // Closing ends the program even with the tray icon shown (a bench that closes the window).
  void closeEndsProgram() { exiting_ = true; }
  // What asks the desktop and is not needed for the first paint (the tray icon and its D-Bus
  // services, the mount watch, the window's icon from the theme's folders): once the window has
  // been painted, or at once for a start that stays in the tray. Later calls do nothing.
  // It is also where the backup view is built when it waits for the first paint.
  void startDesktop();
  // Builds the backup view in its tab, where it is not yet; the window does after the first paint,
  // or at once where the backup tab is the one shown.
  BackupTab* buildBackupView();

 signals:
  // At the end of startDesktop(): what the program's own start leaves until then.
  void desktopStarted();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // The tray icon is shown where Kelvo has a backup to run by itself.
  void updateTray();
  bool workRunning() const;
  void wireBackupEvents();
  // A scan, a move or a run has stopped: the session may sleep again, and a window that is
  // quitting closes once nothing runs.
  void whenIdle();
  // Says the outcome of a backup when the window is not in front.
  void notifyOutcome(const backup::Stats& st, const base::Error& err);
  void rememberWindow();

  config::Config& cfg_;
  QTabWidget* tabs_;
  CleanTab* clean_;
  BackupTab* backup_ = nullptr;
  AutoBackup* autoBackup_ = nullptr;
  desktop::Tray* tray_;
  desktop::SleepInhibitor* awake_;
  bool quitting_ = false;
  bool exiting_ = false;  // closing ends the program even with the tray icon shown
  QString lastNotification_;
  bool desktopStarted_ = false;
};

// The main window with its two tabs over the shared settings; the caller owns `cfg`.
MainWindow* newMainWindow(config::Config& cfg, BackupView when = BackupView::WithWindow);

// Starts the application, shows the main window and runs until it is closed.
int Run(int argc, char** argv);

}  // namespace kelvo::ui
