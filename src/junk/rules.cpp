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

namespace {

// The pattern that matches exactly `name`: a rule names one entry, it holds no wildcards.
std::string literalPattern(const std::string& name) {
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    if (c == '*' || c == '?' || c == '[' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

std::vector<std::string> excludeNames(const std::vector<Rule>& rules) {
  std::vector<std::string> names;
  for (const Rule& r : rules) {
    // A name with a separator is no entry's name: as a pattern it would name a path instead.
    if (!r.Markers.empty() || r.Name.find('/') != std::string::npos) continue;
    names.push_back(literalPattern(r.Name));
  }
  return names;
}

}  // namespace kelvo::junk
