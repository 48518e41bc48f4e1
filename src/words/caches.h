#pragma once

#include <cstdint>
#include <string>

#include "caches/caches.h"

// The caches of the tools in words: how one would be cleaned, how its cleaning went, when it was
// last used.
namespace kelvo::words {

// How `c` would be cleaned: "将运行 npm cache clean --force" or "移到废纸篓".
std::string cacheMethod(const caches::Found& c);

// The outcome for people: "npm：已运行 npm cache clean --force，释放 12.0 MiB。", and for a failure
// whether the cache was left whole or partly removed.
std::string cacheOutcome(const caches::Cleaned& r);

// "最近使用：3 天前" for a modification time, as of `now` (both in seconds since the epoch).
std::string lastUsed(int64_t modified, int64_t now);

}  // namespace kelvo::words
