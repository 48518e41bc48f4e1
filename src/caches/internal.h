#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/cancel.h"
#include "base/error.h"
#include "caches/caches.h"

namespace kelvo::caches {

// The platform's own rows (caches_linux.cpp, caches_darwin.cpp).
std::vector<Cache> platformRows();

// Sets Use of every cache: InUse when a running process other than this one has a file open or
// its working directory at or below the cache's folder; Unknown where the platform cannot tell.
void markInUse(std::vector<Found>& found);

struct Size {
  int64_t bytes = 0;
  int64_t files = 0;
  int64_t newest = 0;
  base::Error err;
};

// What `du -sb` says of `dir`: the apparent size of every entry at and below it (folders and links
// included, a file with several names once), walked by handles without following links; `files`
// counts the entries that are neither folders nor links.
Size sizeOf(const base::CancelToken& ctx, const std::string& dir);

// The executable file `name` in the first absolute folder of PATH that holds one; "" when none
// does. Relative entries of PATH are passed over: they would make the working directory choose
// what runs.
std::string findOnPath(const std::string& name);

// The environment a cleaner runs with: the process's own, with the row's variables set (a value
// "~/x" becomes `home`/x), as "NAME=value" texts.
std::vector<std::string> toolEnv(const Cache& c, const std::string& home);

struct ToolRun {
  int status = -1;         // the exit status, when the tool exited
  int signal = 0;          // the signal that ended it, otherwise
  bool timedOut = false;   // stopped after the timeout
  bool cancelled = false;  // stopped on cancel
  base::Error err;         // it could not be started, or how it ended is unknown
};

// Runs `exe` with `argv` (argv[0] included) and `env` in a process group of its own, its working
// directory "/", stdin from /dev/null and stdout and stderr handed line by line to `onLine`. Once
// `timeout` has passed or `cancel` is set, the group gets SIGTERM, and SIGKILL a little later.
ToolRun runTool(const std::string& exe, const std::vector<std::string>& argv,
                const std::vector<std::string>& env, std::chrono::milliseconds timeout,
                const base::CancelToken& cancel,
                const std::function<void(const std::string&)>& onLine);

// Gives every folder at and below `dir` that lacks them its owner's read, write and search
// rights (links are not followed), so that the tree can be moved and later removed by its owner.
base::Error openUp(const std::string& dir);

}  // namespace kelvo::caches
