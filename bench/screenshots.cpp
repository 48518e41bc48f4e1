// The screenshots of docs/: the clean view (its finds and the caches section, one of each ticked)
// and the restore window, at the window's smallest size and at 1920×1080, in a light or a dark
// palette. bench/screenshots.sh makes the home folder and the backup they show, then runs
//   screenshots light|dark OUTDIR BACKUP
// with HOME set to that home folder; it writes OUTDIR/clean-view-min.png, clean-view-1920.png,
// restore-window-min.png and restore-window-1920.png ("-dark" before ".png" in the dark palette).
//
// The window draws itself in the desktop's palette; a dark desktop gives it one like the palette
// here (the usual dark theme's colours), which a bare display has no way to give.
#include <QApplication>
#include <QPalette>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "base/path.h"
#include "config/config.h"
#include "ui/app/app.h"
#include "ui/app/locale.h"
#include "ui/app/theme.h"
#include "ui/clean/caches_section.h"
#include "ui/clean/clean_tab.h"
#include "ui/restore/restore_window.h"
#include "ui/widgets/dialogs.h"

namespace {

using kelvo::ui::MainWindow;
using kelvo::ui::RestoreWindow;

void waitUntil(const std::function<bool()>& done) {
  QTimer wake;  // wakes the loop to look again without spinning
  wake.start(20);
  while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void settle() {
  for (int i = 0; i < 5; ++i) {
    QCoreApplication::processEvents();
    bool waited = false;
    QTimer::singleShot(20, [&] { waited = true; });
    waitUntil([&] { return waited; });
  }
}

QPalette darkPalette() {
  const QColor window(53, 53, 53), base(35, 35, 35), text(230, 230, 230), dim(127, 127, 127);
  const QColor accent(42, 130, 218);
  QPalette p;
  p.setColor(QPalette::Window, window);
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Base, base);
  p.setColor(QPalette::AlternateBase, QColor(45, 45, 45));
  p.setColor(QPalette::ToolTipBase, window);
  p.setColor(QPalette::ToolTipText, text);
  p.setColor(QPalette::PlaceholderText, dim);
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::Button, window);
  p.setColor(QPalette::ButtonText, text);
  p.setColor(QPalette::BrightText, Qt::red);
  p.setColor(QPalette::Link, accent.lighter(130));
  p.setColor(QPalette::Highlight, accent);
  p.setColor(QPalette::HighlightedText, Qt::white);
  p.setColor(QPalette::Light, QColor(80, 80, 80));
  p.setColor(QPalette::Midlight, QColor(66, 66, 66));
  p.setColor(QPalette::Mid, QColor(40, 40, 40));
  p.setColor(QPalette::Dark, QColor(25, 25, 25));
  p.setColor(QPalette::Shadow, QColor(10, 10, 10));
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    p.setColor(QPalette::Disabled, role, dim);
  }
  p.setColor(QPalette::Disabled, QPalette::Highlight, QColor(80, 80, 80));
  return p;
}

bool save(QWidget& w, const std::string& path) {
  settle();
  if (w.grab().save(QString::fromStdString(path))) return true;
  std::fprintf(stderr, "screenshots: cannot write %s\n", path.c_str());
  return false;
}

// Both sizes of `w`, named NAME-min and NAME-1920.
bool bothSizes(QWidget& w, const std::string& out, const std::string& name,
               const std::string& suffix) {
  w.resize(w.minimumSizeHint());
  if (!save(w, out + "/" + name + "-min" + suffix + ".png")) return false;
  w.resize(1920, 1080);
  return save(w, out + "/" + name + "-1920" + suffix + ".png");
}

// The home folder scanned, with its caches, the largest find and the largest cache ticked.
bool cleanView(MainWindow& w, const std::string& out, const std::string& suffix) {
  kelvo::ui::CleanTab* c = w.cleanTab();
  c->setRoot(kelvo::base::path::clean(qEnvironmentVariable("HOME").toStdString()));
  c->rescanButton()->click();
  waitUntil([&] {
    return !c->busy() && !c->cachesSection()->found().empty() && !c->cachesSection()->busy();
  });
  for (QAbstractItemModel* m : {static_cast<QAbstractItemModel*>(c->model()),
                                static_cast<QAbstractItemModel*>(c->cachesSection()->model())}) {
    if (m->rowCount() > 0) m->setData(m->index(0, 0), Qt::Checked, Qt::CheckStateRole);
  }
  return bothSizes(w, out, "clean-view", suffix);
}

bool restoreWindow(const std::string& backup, const std::string& out, const std::string& suffix) {
  RestoreWindow w(nullptr, backup);
  w.setAttribute(Qt::WA_DeleteOnClose, false);
  w.show();
  waitUntil([&] { return w.versionList()->count() > 0 && w.model()->entries() != nullptr; });
  w.entryTable()->selectRow(0);
  return bothSizes(w, out, "restore-window", suffix);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string theme = argc == 4 ? argv[1] : "";
  if (theme != "light" && theme != "dark") {
    std::fprintf(stderr, "usage: screenshots light|dark OUTDIR BACKUP\n");
    return 64;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  kelvo::ui::useChineseLocale();
  QApplication app(argc, argv);
  kelvo::ui::installTranslations(app);
  kelvo::ui::installAppTheme();
  if (theme == "dark") QApplication::setPalette(darkPalette());
  kelvo::ui::dialogs::testHooks().enabled = true;
  const std::string out = argv[2], suffix = theme == "dark" ? "-dark" : "";

  kelvo::config::Config cfg = kelvo::config::Load();
  std::unique_ptr<MainWindow> w(kelvo::ui::newMainWindow(cfg));
  w->show();
  if (!cleanView(*w, out, suffix)) return 1;
  w->hide();
  return restoreWindow(argv[3], out, suffix) ? 0 : 1;
}
