#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "backup/restore.h"
#include "base/error.h"
#include "base/fd.h"

// Where a restore writes: the folder the user picked, or the place the entry came from, opened
// once and checked for what it is (never inside the backup, never through a link or a mount on
// the way from the source's folder, never onto an empty mount folder whose drive is gone).
namespace kelvo::backup {

// The first entry on the way down from `root` through the folders `relDir` that is a symbolic
// link, "" when there is none; the way ends where nothing stands.
std::string linkOnTheWay(const std::string& root, std::string_view relDir);

// The open folder an entry goes back into, and its path.
struct Target {
  base::Fd fd;
  std::string shown;
};
std::expected<Target, base::Error> targetFolder(const RestoreRequest& req, const std::string& rel);

}  // namespace kelvo::backup
