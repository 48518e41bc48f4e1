#pragma once

#include <sys/stat.h>

#include <functional>
#include <string>

#include "base/error.h"

namespace kelvo::base {

// Folders that a removal must leave alone with everything in them: any on another file system
// than `dev`, and any for which `spare` says so. Such a folder makes the removal fail.
struct RemoveGuard {
  dev_t dev = 0;
  std::function<bool(const struct stat&)> spare;
  // Folders without write or search rights for their owner are given them first, as a rename of
  // the whole tree would not need them either.
  bool unlock = false;
};

// Removes `path` and everything below it, relative to open directory handles, never following a
// link and never entering another mount (a bind mount of the same drive included): a link is
// removed itself, a folder swapped for a link during the removal makes it fail rather than reach
// outside, and a mount inside stays whole with the folders that hold it ("… 是另一个挂载点，
// 未删除"). A path that is already gone is no error. Goes on past failures and returns the first.
Error removeAll(const std::string& path, const RemoveGuard* guard = nullptr);
// The same for the entry `name` of the open directory `dirFd`; `shown` names it in messages.
Error removeAllAt(int dirFd, const std::string& name, const std::string& shown,
                  const RemoveGuard* guard = nullptr);

}  // namespace kelvo::base
