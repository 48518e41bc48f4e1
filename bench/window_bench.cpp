// The main window doing one piece of work the way a click does it, for timing beside kelvo-cli:
//   bench_window scan ROOT             the clean view's scan of ROOT
//   bench_window backup SRC DST        the backup view's run from SRC into the folder DST
// Builds the whole window (offscreen unless a display is chosen), shows it, presses the button
// and waits until the view is idle again. Meanwhile a probe timer measures how late the event
// loop answers it: the longest the window would have kept a user's input waiting. Prints one JSON
// line to stderr: {"work", "seconds", "max_latency_ms", "peak_rss_mb", ...}. Dialogs are answered
// by the test hooks (none is shown), so the settings of the HOME it runs in decide the options.
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "config/config.h"
#include "ui/app/app.h"
#include "ui/backup/backup_tab.h"
#include "ui/clean/clean_tab.h"
#include "ui/widgets/dialogs.h"

namespace {

using kelvo::ui::MainWindow;

// How late a timer of `intervalMs` fires, at worst, while it runs.
class LatencyProbe {
 public:
  explicit LatencyProbe(int intervalMs) : intervalMs_(intervalMs) {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(intervalMs);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const qint64 now = clock_.nsecsElapsed();
      if (last_ >= 0) worstNs_ = std::max(worstNs_, now - last_ - intervalMs_ * 1'000'000LL);
      last_ = now;
    });
    clock_.start();
    timer_.start();
  }
  double worstMs() const { return static_cast<double>(worstNs_) / 1e6; }

 private:
  int intervalMs_;
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 last_ = -1, worstNs_ = 0;
};

// The probe's timer wakes the loop often enough to see the end without spinning.
void waitUntil(const std::function<bool()>& done) {
  while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

double peakRssMb() {
  struct rusage u {};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

std::string scan(MainWindow& w, const std::string& root) {
  w.cleanTab()->setRoot(root);
  w.cleanTab()->rescanButton()->click();
  waitUntil([&] { return !w.cleanTab()->busy(); });
  return "\"finds\": " + std::to_string(w.cleanTab()->results().size());
}

std::string backUp(MainWindow& w, const std::string& src, const std::string& dst) {
  w.backupTab()->srcEntry()->setText(QString::fromStdString(src));
  kelvo::ui::dialogs::testHooks().folders.push_back(QString::fromStdString(dst));
  w.backupTab()->chooseDst();
  w.backupTab()->startButton()->click();
  waitUntil([&] { return !w.backupTab()->running(); });
  QStringList lines = w.backupTab()->logEntry()->toPlainText().split('\n', Qt::SkipEmptyParts);
  std::string ending = lines.isEmpty() ? "" : lines.last().toStdString();
  std::string quoted;
  for (char c : ending) quoted += c == '"' || c == '\\' ? std::string("\\") + c : std::string(1, c);
  return "\"last_line\": \"" + quoted + "\"";
}

int usage() {
  std::fprintf(stderr, "usage: bench_window scan ROOT | backup SRC DST\n");
  return 64;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  const std::string work = argv[1];
  if ((work == "scan" && argc != 3) || (work == "backup" && argc != 4) ||
      (work != "scan" && work != "backup")) {
    return usage();
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  kelvo::ui::dialogs::testHooks().enabled = true;
  kelvo::config::Config cfg = kelvo::config::Load();
  std::unique_ptr<MainWindow> w(kelvo::ui::newMainWindow(cfg));
  w->closeEndsProgram();
  w->resize(1000, 700);
  w->show();
  QCoreApplication::processEvents();

  LatencyProbe probe(5);
  QElapsedTimer clock;
  clock.start();
  std::string more = work == "scan" ? scan(*w, argv[2]) : backUp(*w, argv[2], argv[3]);
  const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
  std::fprintf(stderr,
               "{\"work\": \"%s\", \"seconds\": %.3f, \"max_latency_ms\": %.1f, "
               "\"peak_rss_mb\": %.1f, %s}\n",
               work.c_str(), seconds, probe.worstMs(), peakRssMb(), more.c_str());
  return 0;
}
