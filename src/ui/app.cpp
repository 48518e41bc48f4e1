#include "ui/app.h"

#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QTabWidget>
#include <QTimer>

#include "ui/backup_tab.h"
#include "ui/clean_tab.h"
#include "ui/dialogs.h"
#include "ui/font_warmup.h"
#include "ui/keys.h"
#include "ui/locale.h"
#include "ui/theme.h"
#include "version/version.h"

namespace kelvo::ui {

MainWindow::MainWindow(config::Config& cfg) {
  setWindowTitle(QString("Kelvo (%1)").arg(version::Version));
  // The installed icon theme's, else the one compiled in. Looking it up reads the theme's folders,
  // so it waits until the window is on screen.
  QTimer::singleShot(0, this, [this] {
    setWindowIcon(QIcon::fromTheme("dev.kelvo.Kelvo", QIcon(":/dev.kelvo.Kelvo.png")));
  });
  resize(1000, 700);
  auto* tabs = new QTabWidget;
  clean = newCleanTab(this, cfg);
  backup = newBackupTab(this, cfg);
  tabs->addTab(clean, "清理开发垃圾");
  tabs->addTab(backup, "备份用户文件");
  setCentralWidget(tabs);
  auto closeWhenIdle = [this] {
    if (quitting && !workRunning()) close();
  };
  clean->onIdle = closeWhenIdle;
  backup->onIdle = closeWhenIdle;
}

bool MainWindow::workRunning() const {
  return backup->running || clean->moving || clean->busy;
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (!workRunning()) {
    event->accept();
    return;
  }
  event->ignore();
  if (quitting) return;  // already stopping
  auto stop = [this] {
    quitting = true;
    if (backup->running) backup->cancelRun();
    clean->stopAll();
    if (!workRunning()) close();  // the work ended while the question was open
  };
  // A scan loses nothing: it stops without a question.
  if (!backup->running && !clean->moving) return stop();
  const char* question =
      backup->running ? "备份正在进行，确定要退出吗？" : "正在移到废纸篓，确定要退出吗？";
  dialogs::confirm(this, "退出 Kelvo", question, stop);
}

MainWindow* newMainWindow(config::Config& cfg) {
  return new MainWindow(cfg);
}

int Run(int argc, char** argv) {
  useChineseLocale();  // before any thread starts: it changes the environment
  FontWarmup fonts;
  QApplication app(argc, argv);
  QApplication::setOrganizationDomain("kelvo.dev");
  QApplication::setApplicationName("Kelvo");
  QApplication::setDesktopFileName("dev.kelvo.Kelvo");
  installTranslations(app);
  fonts.wait();
  installAppTheme();
  installKeyConventions(app);
  // Kept before anything can save over it: the user's rules are in there.
  std::string keptAside = config::SetAsideUnusable();
  config::Config cfg = config::Load();
  // Declared last, destroyed first: its views join their tasks before the settings go.
  std::unique_ptr<MainWindow> win(newMainWindow(cfg));
  if (!keptAside.empty()) {
    win->clean->showNote("设置文件无法读取，已改用默认设置；原文件已保留为 " +
                         QString::fromStdString(keptAside));
  }
  win->show();
  return QApplication::exec();
}

}  // namespace kelvo::ui
