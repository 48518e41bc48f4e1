#pragma once

#include <expected>
#include <string>
#include <vector>

#include "base/error.h"

// Per-user locations; the platform's own rules live in locations_darwin.cpp / locations_linux.cpp.
namespace kelvo::base {

// The user's home folder from HOME; "$HOME is not defined" when it is empty or unset.
std::expected<std::string, Error> homeDir();
// The per-user configuration folder (Application Support on macOS, XDG on Linux).
std::expected<std::string, Error> userConfigDir();
// Folder names directly in the home folder that hold application data and are never scanned.
const std::vector<std::string>& systemDirs();
// The user's Trash as a path relative to the home folder, which a home backup leaves out.
const char* homeTrash();

}  // namespace kelvo::base
