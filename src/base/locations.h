#pragma once

#include <expected>
#include <string>
#include <vector>

#include "base/error.h"

// Per-user locations; the platform's own rules live in locations_darwin.cpp / locations_linux.cpp.
namespace kelvo::base {

// The user's home folder from HOME; an error when it is empty or unset.
std::expected<std::string, Error> homeDir();
// The per-user configuration folder (Application Support on macOS, XDG on Linux).
std::expected<std::string, Error> userConfigDir();
// A folder of the user's own for what lives as long as the login (sockets, locks): on Linux
// $XDG_RUNTIME_DIR, else /run/user/UID; on macOS the per-user $TMPDIR; else kelvo-UID in /tmp,
// made private. The same for every way a program of the user's starts.
std::expected<std::string, Error> userRuntimeDir();
// Makes `dir` a folder of this user's alone (mode 0700) where there is none; refuses one that is
// a link, that another user owns or that others may write into.
std::expected<std::string, Error> privateDir(const std::string& dir);

// Folder names directly in the home folder that hold application data and are never scanned.
const std::vector<std::string>& systemDirs();
// The user's Trash as a path relative to the home folder, which a home backup leaves out.
const char* homeTrash();

}  // namespace kelvo::base
