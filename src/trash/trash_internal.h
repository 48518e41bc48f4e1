#pragma once

#include <expected>
#include <functional>
#include <string>

#include "base/error.h"

namespace kelvo::trash {

// Candidates tried before uniqueName gives up.
inline constexpr int kMaxCandidates = 10000;

// A path in `dir` where nothing exists: `base`, else "base 2", "base 3", ... A name counts as taken
// when anything is there (a dangling link too), when it cannot be queried, or when `alsoTaken`
// says so.
std::expected<std::string, base::Error> uniqueName(
    const std::string& dir, const std::string& base,
    const std::function<bool(const std::string& name)>& alsoTaken = {});

// Copies the tree at `src` to `dst`: folders and files with their permission bits, links as links;
// pipes, sockets and devices are left out. Never follows a link. Stops at the first error.
base::Error copyRecursive(const std::string& src, const std::string& dst);

// Renames `from` to `to`; across file systems copies and then removes the source.
base::Error moveOrCopy(const std::string& from, const std::string& to);

// Refuses paths that name no single entry ("/", ".", ".."), which no rename could move.
base::Error checkMovable(const std::string& path);

// Percent-encodes every byte of `p` but unreserved characters and "/".
std::string encodePath(const std::string& p);

// The folder that holds files/ and info/ (freedesktop.org layout).
std::expected<std::string, base::Error> trashDir();

}  // namespace kelvo::trash
