#pragma once

#include <string>

#include "base/error.h"

namespace kelvo::trash {

// Moves the file, folder or link at `path` into the user's Trash under a free name, by rename or,
// across file systems, by copy and removal. On success nothing is left at `path`.
base::Error Move(const std::string& path);

}  // namespace kelvo::trash
