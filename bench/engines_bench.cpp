/*
 * Times one exclusion check per iteration, against a pattern set built once, over relative paths
 * of different depth.
 */
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "backup/internal.h"
#include "junk/rules.h"

namespace {

using kelvo::backup::excluder;

// The patterns a home-folder backup runs with: junk names, the default extras, a few hidden names.
excluder homeExcluder() {
  std::vector<std::string> p = kelvo::junk::excludeNames(kelvo::junk::Builtin());
  for (const char* s : {"Library", "AppData/Local/Temp", ".cache", ".npm", ".Trash", "*.tmp",
                        ".ssh", ".config", ".local"}) {
    p.push_back(s);
  }
  return excluder(p);
}

void BM_ExcluderMatch(benchmark::State& state) {
  // Built before the timed loop, so the cost of preparing the patterns stays out of the figure.
  excluder ex = homeExcluder();
  const std::vector<std::string> rels{"Documents/projects/kelvo/src/backup/mirror.cpp",
                                      "Pictures/2024/holiday/IMG_0001.JPG", "a",
                                      "code/app/node_modules/react/index.js"};
  size_t i = 0;
  // The index wraps, so the fifth check takes the first path again; DoNotOptimize keeps the unread
  // result from being optimised away.
  for (auto _ : state) benchmark::DoNotOptimize(ex.match(rels[i++ % rels.size()]));
}
BENCHMARK(BM_ExcluderMatch);

}  // namespace
