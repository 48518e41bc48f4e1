#pragma once

#include <expected>
#include <string>

#include "base/error.h"

namespace kelvo::trash {

// Where a moved item came from and where it went in the Trash (`info`: the file that records it,
// on Linux; empty on macOS).
struct Moved {
  std::string from;
  std::string to;
  std::string info;
};

// Moves the file, folder or link at `path` into the user's Trash under a free name, by rename or,
// across file systems, by copy and removal. On success nothing is left at `path`.
base::Error Move(const std::string& path);
// The same, telling where the item went.
std::expected<Moved, base::Error> MoveItem(const std::string& path);
// Puts a moved item back where it came from, the same way; when something is there again, it
// stays in the Trash and the error says so.
base::Error Restore(const Moved& item);

}  // namespace kelvo::trash
