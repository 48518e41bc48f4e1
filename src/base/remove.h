#pragma once

#include <string>

#include "base/error.h"

namespace kelvo::base {

// Removes `path` and everything below it, relative to open directory handles, never following a
// link: a link is removed itself, and a folder swapped for a link during the removal makes it
// fail rather than reach outside. A path that is already gone is no error. Goes on past failures
// and returns the first.
Error removeAll(const std::string& path);
// The same for the entry `name` of the open directory `dirFd`; `shown` names it in messages.
Error removeAllAt(int dirFd, const std::string& name, const std::string& shown);

}  // namespace kelvo::base
