#include "ui/app.h"

#include <QApplication>
#include <QTabWidget>

#include "ui/backup_tab.h"
#include "ui/clean_tab.h"
#include "ui/theme.h"
#include "version/version.h"

namespace kelvo::ui {

QMainWindow* newMainWindow(config::Config& cfg) {
  auto* win = new QMainWindow;
  win->setWindowTitle(QString("Kelvo (%1)").arg(version::Version));
  win->resize(1000, 700);
  auto* tabs = new QTabWidget;
  tabs->addTab(newCleanTab(win, cfg), "清理开发垃圾");
  tabs->addTab(newBackupTab(win, cfg), "备份用户文件");
  win->setCentralWidget(tabs);
  return win;
}

int Run(int argc, char** argv) {
  // The application, the settings and the window are never torn down: a scan, a move or a backup
  // may still be running when the window closes, and may still hand results to the application
  // until the process ends, right after this returns.
  new QApplication(argc, argv);
  QApplication::setOrganizationDomain("kelvo.dev");
  QApplication::setApplicationName("Kelvo");
  QApplication::setDesktopFileName("dev.kelvo.Kelvo");
  installAppTheme();
  auto* cfg = new config::Config(config::Load());
  newMainWindow(*cfg)->show();
  return QApplication::exec();
}

}  // namespace kelvo::ui
