// Feeds 100k finds to the clean view the way a scan does (one hand-over per find, batched table
// refreshes), then completes the scan and refreshes once more.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>

#include "config/config.h"
#include "ui/clean/clean_tab.h"

namespace {

void BM_View100kFinds(benchmark::State& state) {
  const int finds = static_cast<int>(state.range(0));
  kelvo::config::Config cfg = kelvo::config::Default();
  for (auto _ : state) {
    kelvo::ui::CleanTab tab(nullptr, cfg);
    tab.resize(1000, 700);
    tab.show();
    tab.setBusy(true);
    std::vector<kelvo::junk::Result> done;
    for (int i = 0; i < finds; ++i) {
      kelvo::junk::Result r{"/home/user/projects/p" + std::to_string(i) + "/node_modules",
                            "node_modules", 0, 0};
      tab.onFound(r);
      r.Size = i;
      done.push_back(r);
      if (i % 1000 == 0) QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    tab.model()->refresh();  // the coalesced refresh: one insertion of every pending row
    tab.setBusy(false);
    tab.onScanDone(std::move(done), {});
    QCoreApplication::processEvents();
  }
  state.SetItemsProcessed(state.iterations() * finds);
}
BENCHMARK(BM_View100kFinds)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
