/*
 * Keeps only the entries whose stored name differs, keyed by their full relative path. Lookups
 * fall back to the entry's own last element, so an empty map means that both spellings agree.
 */
#include "base/stored_names.h"

#include <algorithm>

#include "base/path.h"

namespace kelvo::base {

void StoredNames::add(std::string_view rel, std::string_view stored) {
  names_.insert_or_assign(std::string(rel), std::string(stored));
}

void StoredNames::addPath(std::string_view rel, std::string_view stored) {
  size_t r = 0, s = 0;
  while (r < rel.size() && s < stored.size()) {
    size_t rEnd = std::min(rel.find('/', r), rel.size());
    size_t sEnd = std::min(stored.find('/', s), stored.size());
    std::string_view name = rel.substr(r, rEnd - r), held = stored.substr(s, sEnd - s);
    // "a:b/c" held as "a_b/c" records only "a:b" with the name "a_b".
    if (name != held) add(rel.substr(0, rEnd), held);
    r = rEnd + 1;
    s = sEnd + 1;
  }
}

// The view points into the map or into `rel`, so it must not outlive either.
std::string_view StoredNames::leafOf(std::string_view rel) const {
  if (!names_.empty()) {
    if (auto it = names_.find(rel); it != names_.end()) return it->second;
  }
  return path::relName(rel);
}

std::string StoredNames::pathOf(std::string_view rel) const {
  if (names_.empty()) return std::string(rel);
  std::string out;
  out.reserve(rel.size());
  // Each prefix is looked up in turn: "a", "a/b", "a/b/c".
  for (size_t end = 0; end < rel.size();) {
    end = rel.find('/', end + 1);
    if (end == std::string_view::npos) end = rel.size();
    if (!out.empty()) out.push_back('/');
    out.append(leafOf(rel.substr(0, end)));
  }
  return out;
}

}  // namespace kelvo::base
