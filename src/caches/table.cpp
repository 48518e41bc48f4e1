#include <algorithm>
#include <string>
#include <vector>

#include "caches/caches.h"
#include "caches/internal.h"

namespace kelvo::caches {

namespace {

// Rows whose place is the same on every platform. Each cleaner is told its place through the
// tool's own variable, so that it never empties a folder other than the one the user ticked.
std::vector<Cache> sharedRows() {
  // conda cleans the package folders it is told of; --yes, as nobody is there to answer it.
  auto conda = [](const char* name, const char* place) {
    return Cache{name,
                 "conda",
                 place,
                 {"conda", "clean", "--all", "--yes"},
                 {{"CONDA_PKGS_DIRS", std::string("~/") + place}}};
  };
  // clang-format off
  return {
      {"npm", "npm", ".npm/_cacache", {"npm", "cache", "clean", "--force"},
       {{"npm_config_cache", "~/.npm"}, {"npm_config_update_notifier", "false"}}},
      {"cargo-registry", "Cargo", ".cargo/registry/cache", {}, {}},
      {"cargo-src", "Cargo", ".cargo/registry/src", {}, {}},
      {"cargo-git", "Cargo", ".cargo/git/checkouts", {}, {}},
      // GOTOOLCHAIN=local: go never fetches another toolchain to run the cleaner.
      {"go-mod", "Go", "go/pkg/mod", {"go", "clean", "-modcache"},
       {{"GOMODCACHE", "~/go/pkg/mod"}, {"GOTOOLCHAIN", "local"}}},
      {"gradle-caches", "Gradle", ".gradle/caches", {}, {}},
      {"gradle-wrapper", "Gradle", ".gradle/wrapper/dists", {}, {}},
      {"maven", "Maven", ".m2/repository", {}, {}},
      conda("conda", ".conda/pkgs"),
      conda("miniconda3", "miniconda3/pkgs"),
      conda("anaconda3", "anaconda3/pkgs"),
  };
  // clang-format on
}

}  // namespace

const std::vector<Cache>& Table() {
  static const std::vector<Cache> rows = [] {
    std::vector<Cache> all = sharedRows();
    for (Cache& c : platformRows()) all.push_back(std::move(c));
    return all;
  }();
  return rows;
}

std::vector<std::string> ToolFolders() {
  std::vector<std::string> tops;
  for (const Cache& c : Table()) {
    std::string top = c.Place.substr(0, c.Place.find('/'));
    if (std::find(tops.begin(), tops.end(), top) == tops.end()) tops.push_back(std::move(top));
  }
  return tops;
}

std::string CommandLine(const Cache& c) {
  std::string line;
  for (const std::string& arg : c.Cleaner) line += (line.empty() ? "" : " ") + arg;
  return line;
}

}  // namespace kelvo::caches
