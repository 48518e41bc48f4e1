#include "junk/rules.h"

#include <sys/stat.h>

#include "base/path.h"

namespace kelvo::junk {

bool Rule::HasMarker(const std::string& dir) const {
  for (const std::string& marker : Markers) {
    struct stat st {};
    if (::stat(base::path::join(dir, marker).c_str(), &st) == 0) return true;
  }
  return Markers.empty();
}

std::vector<Rule> Builtin() {
  const std::vector<std::string> web{"package.json", "pyproject.toml", "setup.py"};
  return {
      {"node_modules", KindDir, {}},
      {"__pycache__", KindDir, {}},
      {".venv", KindDir, {}},
      {"venv", KindDir, {}},
      {".gradle", KindDir, {}},
      {".next", KindDir, {}},
      {".nuxt", KindDir, {}},
      {"Pods", KindDir, {}},
      {".pytest_cache", KindDir, {}},
      {".mypy_cache", KindDir, {}},
      {".ruff_cache", KindDir, {}},
      {".tox", KindDir, {}},
      {"dist", KindDir, web},
      {"build", KindDir, web},
      {"target", KindDir, {"Cargo.toml"}},
      {"bundle", KindDir, {"Gemfile"}},
      {".DS_Store", KindFile, {}},
  };
}

std::vector<std::string> excludeNames(const std::vector<Rule>& rules) {
  std::vector<std::string> names;
  for (const Rule& r : rules) {
    if (r.Markers.empty()) names.push_back(r.Name);
  }
  return names;
}

}  // namespace kelvo::junk
