#pragma once

#include <string>

// How a restored copy is named in the user's words.
namespace kelvo::words {

// The mark of the `n`th copy restored beside what stands at the target, from the version's
// date: "（恢复 2026-12-09）", then "（恢复 2026-12-09 2）", ….
std::string restoredMark(const std::string& date, int n);

}  // namespace kelvo::words
