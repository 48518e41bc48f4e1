// The caches' places on macOS, below ~/Library where the tools keep them there.
#include <string>
#include <vector>

#include "caches/internal.h"

namespace kelvo::caches {

std::vector<Cache> platformRows() {
  // clang-format off
  return {
      {"yarn", "Yarn", "Library/Caches/Yarn", {"yarn", "cache", "clean"},
       {{"YARN_CACHE_FOLDER", "~/Library/Caches/Yarn"}}},
      {"pnpm", "pnpm", "Library/pnpm/store", {"pnpm", "store", "prune"},
       {{"npm_config_store_dir", "~/Library/pnpm/store"}}},
      {"pip", "pip", "Library/Caches/pip", {"pip", "cache", "purge"},
       {{"PIP_CACHE_DIR", "~/Library/Caches/pip"}}},
      {"go-build", "Go", "Library/Caches/go-build", {"go", "clean", "-cache"},
       {{"GOCACHE", "~/Library/Caches/go-build"}, {"GOTOOLCHAIN", "local"}}},
      {"ccache", "ccache", "Library/Caches/ccache", {"ccache", "-C"},
       {{"CCACHE_DIR", "~/Library/Caches/ccache"}}},
      {"xcode-derived-data", "Xcode", "Library/Developer/Xcode/DerivedData", {}, {}},
      {"xcode-archives", "Xcode", "Library/Developer/Xcode/Archives", {}, {}},
      {"xcode-device-support", "Xcode", "Library/Developer/Xcode/iOS DeviceSupport", {}, {}},
      // "brew cleanup" also removes old versions of installed formulae, outside this folder: the
      // folder goes to the Trash instead.
      {"homebrew", "Homebrew", "Library/Caches/Homebrew", {}, {}},
  };
  // clang-format on
}

// Which files another process holds is not read here.
void markInUse(std::vector<Found>& found) {
  for (Found& f : found) f.Use = Use::Unknown;
}

}  // namespace kelvo::caches
