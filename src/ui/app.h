#pragma once

#include <QApplication>
#include <QMainWindow>

#include "config/config.h"

namespace kelvo::ui {

class cleanTab;
class backupTab;

// The main window. Closing it while a backup or a move runs asks first; on yes the work is
// cancelled and the window closes once it has stopped at its next check.
class MainWindow : public QMainWindow {
 public:
  explicit MainWindow(config::Config& cfg);

  cleanTab* clean;
  backupTab* backup;
  bool quitting = false;  // the user chose to quit; the window closes when the work has stopped

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  bool workRunning() const;
};

// The main window with its two tabs over the shared settings; the caller owns `cfg`.
MainWindow* newMainWindow(config::Config& cfg);

// Starts the application, shows the main window and runs until it is closed.
int Run(int argc, char** argv);

}  // namespace kelvo::ui
