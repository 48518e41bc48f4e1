// The exclusion patterns: the user's own lines against any relative path. The matcher's fast
// lookups must agree with the plain rule (a pattern matches the whole path or one component).
#include "backup/internal.h"
#include "fuzz_support.h"

using namespace kelvo;

namespace {

// A path as the index gives it: not empty, relative, no empty, "." or ".." component.
bool relForm(std::string_view rel) {
  if (rel.empty()) return false;
  size_t start = 0;
  while (true) {
    size_t slash = rel.find('/', start);
    std::string_view c =
        rel.substr(start, slash == std::string_view::npos ? rel.npos : slash - start);
    if (c.empty() || c == "." || c == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

bool plainRule(const std::vector<std::string>& patterns, std::string_view rel) {
  for (const std::string& p : patterns) {
    if (backup::globMatch(p, rel)) return true;
    size_t start = 0;
    while (true) {
      size_t slash = rel.find('/', start);
      if (backup::globMatch(p, rel.substr(start, slash - start))) return true;
      if (slash == std::string_view::npos) break;
      start = slash + 1;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;  // patterns are lines a person types
  std::vector<std::string> in = fuzz::parts(fuzz::bytes(data, size), 16);
  std::string rel = in.back();
  in.pop_back();
  if (!relForm(rel)) return 0;
  backup::excluder ex(in);
  fuzz::check(ex.match(rel) == plainRule(in, rel), "the matcher follows the plain rule");
  return 0;
}
