// The restore window showing a date of a backup of 100k files with 100 runs of history: from the
// choice of a date to its whole tree in the table, the oldest date (every later run consulted) and
// one in the middle; the window opened until its dates and newest tree are shown; beside them the
// listing alone (ListAsOf) of the oldest.
//
// The backup is built once under bench/out/asof-100k (a few minutes): 100,000 small files in
// 1,000 folders mirrored with history, then 99 runs that each change the 100 files of one folder,
// remove one file and add one.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <QApplication>
#include <QCoreApplication>
#include <QSignalBlocker>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "backup/history.h"
#include "backup/mirror.h"
#include "backup/restore.h"
#include "ui/restore/restore_window.h"
#include "words/say.h"

namespace {

namespace fs = std::filesystem;

const std::string kOut = KELVO_BENCH_OUT;

void write(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

bool mirror(const std::string& src, const std::string& dst) {
  kelvo::backup::Options o;
  o.Src = src;
  o.Dst = dst;
  o.History = true;
  o.HistoryDays = 100000;
  o.DeleteStale = true;
  kelvo::backup::MirrorResult r = kelvo::backup::Mirror(o);
  if (r.err) std::fprintf(stderr, "mirror: %s\n", kelvo::words::say(r.err).c_str());
  return !r.err;
}

// The backup of 100k files with 100 runs, made when missing; "" when it could not be made.
std::string backupWithHistory() {
  const std::string src = kOut + "/asof-100k-src", dst = kOut + "/asof-100k";
  if (kelvo::backup::historyRuns(dst).size() >= 100) return dst;
  std::fprintf(stderr, "building %s (100k files, 100 runs) ...\n", dst.c_str());
  fs::remove_all(src);
  fs::remove_all(dst);
  for (int d = 0; d < 1000; ++d) {
    std::string folder = src + "/folder" + std::to_string(1000 + d).substr(1);
    fs::create_directories(folder);
    for (int f = 0; f < 100; ++f) {
      write(folder + "/file" + std::to_string(1000 + f).substr(1) + ".txt",
            std::string(static_cast<size_t>(1 + (d * 131 + f * 17) % 2048), 'a' + f % 26));
    }
  }
  if (!mirror(src, dst)) return "";
  for (int run = 1; run < 100; ++run) {
    std::string folder = src + "/folder" + std::to_string(1000 + run * 7).substr(1);
    for (int f = 0; f < 100; ++f) {
      write(folder + "/file" + std::to_string(1000 + f).substr(1) + ".txt",
            "run " + std::to_string(run));
    }
    fs::remove(src + "/folder" + std::to_string(1000 + run * 3).substr(1) + "/file050.txt");
    write(src + "/folder" + std::to_string(1000 + run).substr(1) + "/new" + std::to_string(run),
          "new");
    if (!mirror(src, dst)) return "";
  }
  return dst;
}

// Chooses `row` and waits for its tree to be in the table.
void show(kelvo::ui::RestoreWindow& w, int row) {
  w.versionList()->setCurrentRow(row);
  while (!w.model()->entries()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// The window over `dst`, once its dates and the newest date's tree are shown.
std::unique_ptr<kelvo::ui::RestoreWindow> opened(const std::string& dst) {
  auto w = std::make_unique<kelvo::ui::RestoreWindow>(nullptr, dst);
  w->resize(1040, 640);
  w->show();
  while (w->versionList()->count() < 100 || !w->model()->entries()) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return w;
}

void BM_ShowADate(benchmark::State& state) {
  std::string dst = backupWithHistory();
  if (dst.empty()) return state.SkipWithError("the backup could not be built");
  auto opening = opened(dst);
  kelvo::ui::RestoreWindow& w = *opening;
  const int oldest = w.versionList()->count() - 1;
  const int row = state.range(0) == 0 ? oldest : oldest / 2;
  size_t entries = 0;
  for (auto _ : state) {
    state.PauseTiming();
    show(w, 0);  // another date first, so that choosing `row` is a change
    state.ResumeTiming();
    show(w, row);
    entries = w.model()->entries()->size();
  }
  state.counters["entries"] = static_cast<double>(entries);
}
BENCHMARK(BM_ShowADate)
    ->Arg(0)
    ->Arg(1)
    ->ArgNames({"middle"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// How long the window stands still when a date is chosen while another is still being read: the
// earlier reading is cancelled and waited for.
void BM_ChooseWhileReading(benchmark::State& state) {
  std::string dst = backupWithHistory();
  if (dst.empty()) return state.SkipWithError("the backup could not be built");
  auto opening = opened(dst);
  kelvo::ui::RestoreWindow& w = *opening;
  const int oldest = w.versionList()->count() - 1;
  for (auto _ : state) {
    state.PauseTiming();
    show(w, 0);
    w.versionList()->setCurrentRow(oldest);
    std::this_thread::sleep_for(std::chrono::milliseconds(state.range(0)));
    state.ResumeTiming();
    w.versionList()->setCurrentRow(oldest / 2);  // only this call: the window's own stand-still
    state.PauseTiming();
    while (!w.model()->entries()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ChooseWhileReading)
    ->Arg(50)
    ->Arg(300)
    ->Arg(600)
    ->ArgNames({"after_ms"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// Searches for `text` (as the field's own delay would once typing stops) and waits for the rows.
void search(kelvo::ui::RestoreWindow& w, const QString& text) {
  {
    QSignalBlocker quiet(w.searchEntry());  // its own delay would start a second search
    w.searchEntry()->setText(text);
  }
  w.applySearch();
  while (w.countLabel()->text() == "正在搜索…") {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
}

// From a search's text to its matches in the table, over the whole tree of the oldest date (100k
// entries): a word that picks a folder's hundred files, and one that matches nearly every entry.
void BM_Search(benchmark::State& state) {
  std::string dst = backupWithHistory();
  if (dst.empty()) return state.SkipWithError("the backup could not be built");
  auto opening = opened(dst);
  kelvo::ui::RestoreWindow& w = *opening;
  show(w, w.versionList()->count() - 1);
  const QString query = state.range(0) == 0 ? "folder420/" : "file";
  int rows = 0;
  for (auto _ : state) {
    state.PauseTiming();
    search(w, "");
    state.ResumeTiming();
    search(w, query);
    rows = w.model()->rowCount();
  }
  state.counters["rows"] = rows;
}
BENCHMARK(BM_Search)
    ->Arg(0)
    ->Arg(1)
    ->ArgNames({"broad"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// From the window's opening to its 100 dates listed and the newest date's tree shown.
void BM_OpenTheWindow(benchmark::State& state) {
  std::string dst = backupWithHistory();
  if (dst.empty()) return state.SkipWithError("the backup could not be built");
  for (auto _ : state) benchmark::DoNotOptimize(opened(dst));
}
BENCHMARK(BM_OpenTheWindow)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ListAsOfTheOldest(benchmark::State& state) {
  std::string dst = backupWithHistory();
  if (dst.empty()) return state.SkipWithError("the backup could not be built");
  std::string oldest = kelvo::backup::historyRuns(dst).front().name;
  for (auto _ : state) {
    auto list = kelvo::backup::ListAsOf(dst, oldest);
    benchmark::DoNotOptimize(list);
  }
}
BENCHMARK(BM_ListAsOfTheOldest)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
