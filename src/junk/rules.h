#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelvo::junk {

// The kind of entry a rule matches. Values other than the two named ones are kept as they are read
// and match nothing.
using Kind = int64_t;
inline constexpr Kind KindDir = 0;   // a directory, or a link to one
inline constexpr Kind KindFile = 1;  // anything else

struct Rule {
  std::string Name;  // one path element, compared byte for byte
  junk::Kind Kind = KindDir;
  std::vector<std::string> Markers;  // siblings of which one must exist; empty: always

  // True when a marker exists in `dir` (links followed), or when there are no markers.
  bool HasMarker(const std::string& dir) const;

  bool operator==(const Rule&) const = default;
};

struct Result {
  std::string Path;
  std::string Rule;  // Name of the rule that matched
  int64_t Size = 0;
  int64_t Files = 0;
  int64_t Modified = 0;  // newest modification time at or below it, seconds since the epoch
};

// The built-in rules in priority order; a fresh list on every call.
std::vector<Rule> Builtin();

// The names of the rules without markers, in order, as exclusion patterns that match exactly those
// names (wildcard characters escaped): what a backup leaves out as junk.
std::vector<std::string> excludeNames(const std::vector<Rule>& rules);

}  // namespace kelvo::junk
