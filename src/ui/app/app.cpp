#include "ui/app/app.h"

#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QTabWidget>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <functional>

#include "remember/remember.h"
#include "ui/app/font_warmup.h"
#include "ui/app/keys.h"
#include "ui/app/locale.h"
#include "ui/app/single_instance.h"
#include "ui/app/startup_trace.h"
#include "ui/app/termination.h"
#include "ui/app/theme.h"
#include "ui/backup/auto_backup.h"
#include "ui/backup/backup_tab.h"
#include "ui/clean/caches_section.h"
#include "ui/clean/clean_tab.h"
#include "ui/desktop/desktop_services.h"
#include "ui/desktop/tray.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/util.h"
#include "version/version.h"
#include "words/backup_summary.h"
#include "words/say.h"

namespace kelvo::ui {

namespace {

const char* const kBackupTitle = "备份用户文件";

}  // namespace

MainWindow::MainWindow(config::Config& cfg, BackupView when) : cfg_(cfg) {
  setWindowTitle(QString("Kelvo (%1)").arg(version::Version));
  bool sized = cfg.WindowWidth > 0 && cfg.WindowHeight > 0;
  resize(sized ? static_cast<int>(std::min<int64_t>(cfg.WindowWidth, 16384)) : 1000,
         sized ? static_cast<int>(std::min<int64_t>(cfg.WindowHeight, 16384)) : 700);
  tabs_ = new QTabWidget;
  clean_ = newCleanTab(this, cfg);
  traceStartup("clean view built");
  tabs_->addTab(clean_, "清理开发垃圾");
  setCentralWidget(tabs_);
  awake_ = new desktop::SleepInhibitor;
  awake_->setParent(this);
  tray_ = new desktop::Tray(this);
  connect(tray_, &desktop::Tray::quitRequested, this, &MainWindow::quitFromTray);
  connect(clean_, &CleanTab::idle, this, &MainWindow::whenIdle);
  // The drive list shows free space: it follows what a move, an undo or a purge freed or took.
  connect(clean_, &CleanTab::spaceChanged, this, [this] {
    if (backup_) backup_->refreshDrives();
  });
  // Where the backup view waits for the first paint, an empty page holds its tab's place; nothing
  // shows that page, as no click or key reaches a window before it is painted.
  if (when == BackupView::AfterFirstPaint && cfg.WindowTab != 1) {
    tabs_->addTab(new QWidget, kBackupTitle);
  } else {
    buildBackupView();
  }
  if (cfg.WindowTab == 1) tabs_->setCurrentIndex(1);
}

void MainWindow::whenIdle() {
  if (!backup_ || !backup_->running()) awake_->release();
  if (quitting_ && !workRunning()) close();
}

BackupTab* MainWindow::buildBackupView() {
  if (backup_) return backup_;
  backup_ = newBackupTab(this, cfg_);
  traceStartup("backup view built");
  if (tabs_->count() > 1) {
    QWidget* placeholder = tabs_->widget(1);
    bool shown = tabs_->currentIndex() == 1;
    tabs_->insertTab(1, backup_, kBackupTitle);
    tabs_->removeTab(2);
    delete placeholder;
    if (shown) tabs_->setCurrentIndex(1);
  } else {
    tabs_->addTab(backup_, kBackupTitle);
  }
  connect(backup_, &BackupTab::idle, this, &MainWindow::whenIdle);
  wireBackupEvents();
  traceStartup("backup events wired");
  return backup_;
}

void MainWindow::wireBackupEvents() {
  // Heavier than what closing the window waits for: the tools' own cache cleaning too.
  autoBackup_ = new AutoBackup(backup_, cfg_,
                               [this] { return workRunning() || clean_->cachesSection()->busy(); });
  connect(autoBackup_, &AutoBackup::toolTipChanged, tray_, &desktop::Tray::setToolTip);
  connect(autoBackup_, &AutoBackup::windowWanted, this, [this] { showInFront(backup_); });
  connect(autoBackup_, &AutoBackup::optionChanged, this, &MainWindow::updateTray);
  connect(backup_, &BackupTab::mountEvent, autoBackup_, &AutoBackup::mountEvent);
  connect(backup_, &BackupTab::remembered, this, [this] {
    updateTray();
    autoBackup_->runEnded();
  });
  connect(backup_, &BackupTab::runStarted, this, [this] { awake_->hold("正在备份"); });
  connect(backup_, &BackupTab::runFinished, this,
          [this](const backup::Stats& st, const base::Error& err) {
            awake_->release();
            autoBackup_->runEnded();
            notifyOutcome(st, err);
          });
}

void MainWindow::updateTray() {
  if (desktopStarted_) {
    tray_->update(cfg_.AutoBackup != config::Schedule::Off && remember::Complete(cfg_));
  }
}

void MainWindow::startDesktop() {
  if (desktopStarted_) return;
  desktopStarted_ = true;
  buildBackupView();
  // The installed icon theme's, else the one compiled in.
  setWindowIcon(QIcon::fromTheme("dev.kelvo.Kelvo", QIcon(":/dev.kelvo.Kelvo.png")));
  updateTray();
  backup_->watchDrives();
  emit desktopStarted();
}

namespace {

// Calls `then` once the window `w` has been exposed, after the paint that the exposure brings.
class AfterFirstPaint : public QObject {
 public:
  AfterFirstPaint(QWindow* w, QObject* owner, std::function<void()> then)
      : QObject(owner), then_(std::move(then)) {
    w->installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed()) {
      watched->removeEventFilter(this);
      traceStartup("window exposed");
      QTimer::singleShot(0, parent(), then_);
      deleteLater();
    }
    return false;
  }

 private:
  std::function<void()> then_;
};

}  // namespace

void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (desktopStarted_ || !windowHandle()) return;
  new AfterFirstPaint(windowHandle(), this, [this] {
    traceStartup("first paint done");
    startDesktop();
    traceStartup("desktop services started");
  });
  // A window that is never exposed (shown minimized, say) still gets its services.
  QTimer::singleShot(2000, this, [this] { startDesktop(); });
}

void MainWindow::showInFront(QWidget* tab) {
  showNormal();
  raise();
  activateWindow();
  if (tab) tabs_->setCurrentWidget(tab);
}

void MainWindow::notifyOutcome(const backup::Stats& st, const base::Error& err) {
  if (isActiveWindow() && isVisible() && !isMinimized()) return;
  QString title = base::isError(err, base::cancelledError()) ? "备份已取消"
                  : err                                      ? "备份出错"
                  : st.Failed > 0 ? QString("备份完成，但有 %1 项失败").arg(st.Failed)
                                  : "备份完成";
  QString body = err ? qs(words::say(err)) : qs(words::summaryLine(st));
  if (base::isError(err, base::cancelledError())) body = "已完成的文件保留，可再次运行继续。";
  // Hidden in the tray the window shows no dialog: what the run has to say is said here.
  if (!err) {
    for (const std::string& note : words::sayAll(st.Notes)) body += "\n" + qs(note);
  }
  if (const drives::Drive* d = backup_->runDrive(); d && !err) {
    body += "\n可以在 Kelvo 中弹出“" + qs(d->Name) + "”后拔出。";
  }
  lastNotification_ = title + "\n" + body;
  desktop::notify(title, body, [this, title, body] { tray_->message(title, body); });
}

void MainWindow::rememberWindow() {
  // The settings are written with a flush to the disk, which a busy disk can make take seconds:
  // on the way out, only what has changed is worth the wait.
  if (cfg_.WindowWidth == width() && cfg_.WindowHeight == height() &&
      cfg_.WindowTab == tabs_->currentIndex()) {
    return;
  }
  cfg_.WindowWidth = width();
  cfg_.WindowHeight = height();
  cfg_.WindowTab = tabs_->currentIndex();
  (void)cfg_.Save();  // a window size is not worth a question on the way out
}

void MainWindow::endSession() {
  rememberWindow();
  quitting_ = true;
  if (backup_ && backup_->running()) backup_->cancelRun();
  clean_->stopAll();
  // The views join their work as they go, which the cancellation has just told to stop.
  QApplication::quit();
}

void MainWindow::quitFromTray() {
  exiting_ = true;
  showNormal();
  close();
}

bool MainWindow::workRunning() const {
  return (backup_ && backup_->running()) || clean_->moving() || clean_->busy();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (tray_->active() && !exiting_ && !quitting_) {
    // Backups on plug-in go on from the tray.
    rememberWindow();
    hide();
    event->ignore();
    return;
  }
  if (!workRunning()) {
    rememberWindow();
    event->accept();
    if (tray_->active()) QApplication::quit();
    return;
  }
  event->ignore();
  if (quitting_) return;  // already stopping
  auto stop = [this] {
    quitting_ = true;
    if (backup_ && backup_->running()) backup_->cancelRun();
    clean_->stopAll();
    if (!workRunning()) close();  // the work ended while the question was open
  };
  const bool backingUp = backup_ && backup_->running();
  // A scan loses nothing: it stops without a question.
  if (!backingUp && !clean_->moving()) return stop();
  const char* question =
      backingUp ? "备份正在进行，确定要退出吗？" : "正在移到废纸篓，确定要退出吗？";
  dialogs::confirm(this, "退出 Kelvo", question, stop);
}

MainWindow* newMainWindow(config::Config& cfg, BackupView when) {
  return new MainWindow(cfg, when);
}

int Run(int argc, char** argv) {
  useChineseLocale();  // before any thread starts: it changes the environment
  traceStartup("locale set");
  // A Kelvo runs already: it takes this start's arguments (and shows its window), this one ends
  // before it has opened the display or read anything.
  SingleInstance one;
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  switch (one.claim(arguments)) {
    case SingleInstance::Role::First:
      break;
    case SingleInstance::Role::Handed:
      return 0;
    case SingleInstance::Role::Unreachable:
      std::fputs("Kelvo 已在运行，但没有响应。\n", stderr);
      return 1;
  }
  traceStartup("single instance claimed");
  FontWarmup fonts;
  QApplication app(argc, argv);
  traceStartup("application object");
  QApplication::setOrganizationDomain("kelvo.dev");
  QApplication::setApplicationName("Kelvo");
  QApplication::setDesktopFileName("dev.kelvo.Kelvo");
  installTranslations(app);
  traceStartup("translations");
  fonts.wait();
  traceStartup("font configuration loaded");
  installAppTheme();
  traceStartup("theme and embedded faces");
  installKeyConventions(app);
  // Kept before anything can save over it: the user's rules are in there.
  std::string keptAside = config::SetAsideUnusable();
  config::Config cfg = config::Load();
  traceStartup("settings read");
  // Declared last, destroyed first: its views join their tasks before the settings go.
  std::unique_ptr<MainWindow> win(newMainWindow(cfg, BackupView::AfterFirstPaint));
  traceStartup("window built");
  if (!keptAside.empty()) {
    win->cleanTab()->showNote("设置文件无法读取，已改用默认设置；原文件已保留为 " +
                              QString::fromStdString(keptAside));
  }
  // Started again: in front, unless it was the login item, which leaves it where it is. Listened
  // for once the window is on screen: a start meanwhile waits for the socket, as it does for any
  // Kelvo still starting, and then hands its arguments over.
  QObject::connect(win.get(), &MainWindow::desktopStarted, win.get(), [&one, w = win.get()] {
    one.listen(w, [w](const QStringList& handed) {
      if (!handed.contains("--tray")) w->showInFront();
    });
    traceStartup("listening for later starts");
  });
  // Started at login: in the tray alone, where there is one to wait in.
  bool trayOnly = false;
  if (QApplication::arguments().contains("--tray")) {
    win->startDesktop();
    trayOnly = win->tray()->active();
  }
  if (!trayOnly) win->show();
  traceStartup("shown");
  onTermination([w = win.get()] { w->endSession(); });
  return QApplication::exec();
}

}  // namespace kelvo::ui
