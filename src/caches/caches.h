#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/cancel.h"
#include "base/error.h"

// The caches that development tools keep below the home folder, outside every project: found,
// measured, and cleaned the tool's own way when the tool is installed, else moved to the Trash.
namespace kelvo::caches {

// What can go wrong in cleaning a cache. Each comment names the fields.
enum class ErrorKind : unsigned char {
  Cancelled,         // the command line
  TimedOut,          // the command line, the time allowed in milliseconds
  Signalled,         // the command line, the signal
  Failed,            // the command line, the exit status
  NoLongerFolder,    // the cache's path
  EndUnknown,        // the tool; errno says why
  Last = EndUnknown  // stays the last
};
constexpr base::Kind kindOf(ErrorKind k) {
  return {base::Area::Caches, static_cast<int>(k)};
}

// One row of the table: a folder that one tool fills and can fill again.
struct Cache {
  std::string Name;   // what `kelvo-cli caches --clean` takes: "npm", "go-mod"
  std::string Tool;   // "npm", "Go"
  std::string Place;  // below the home folder: ".npm/_cacache"
  // The tool's own argument vector that empties the place; empty when the tool has none.
  std::vector<std::string> Cleaner;
  // Variables set for the cleaner, so that it works on this place whatever the user's own
  // settings name; a value that begins with "~/" lies below the home folder.
  std::vector<std::pair<std::string, std::string>> Env;
};

// Every row, the shared ones first, then the platform's own.
const std::vector<Cache>& Table();

// The folders of the home folder that the tools own, where the caches lie (".npm", ".cargo",
// "go", ".gradle", …: the first element of each place), each once, in table order.
std::vector<std::string> ToolFolders();

// The cleaner as the user reads it: "npm cache clean --force"; "" for none.
std::string CommandLine(const Cache& c);

enum class Use { Free, InUse, Unknown };  // Unknown: the platform does not tell

// A cache that exists below a home folder.
struct Found {
  Cache Row;
  std::string Path;      // the home folder joined with Row.Place
  int64_t Size = 0;      // apparent bytes of everything below it, itself included (du -sb)
  int64_t Files = 0;     // entries that are neither folders nor links
  int64_t Modified = 0;  // newest modification time inside, seconds since the epoch
  caches::Use Use = Use::Unknown;
  // The tool that cleans it, found on PATH when the cache was found; "" means the Trash.
  std::string ToolPath;
};

// The places of the table that are folders below `home` (links are not followed at the place
// itself), in table order.
std::vector<Found> Locate(const std::string& home);

struct FindOutcome {
  std::vector<Found> Caches;  // largest first
  base::Error Err;            // base::cancelledError() after a cancellation
};

// Measures the caches in parallel, tells which a running process holds open and which tool would
// clean each. After a cancellation the sizes not measured in full are 0 and
// base::cancelledError() is returned.
base::Error Survey(std::vector<Found>& found, const base::CancelToken& ctx);

// Locate and Survey in one, largest first (in table order where sizes are equal).
FindOutcome Find(const std::string& home, const base::CancelToken& ctx);

struct CleanOptions {
  // How long the tool may run before it is stopped.
  std::chrono::milliseconds Timeout = std::chrono::minutes(10);
  // Stops the tool (its whole process group); a Trash move is never stopped half way.
  base::CancelToken Cancel;
  // Each line the tool writes, on the cleaning thread.
  std::function<void(const std::string&)> OnOutput;
};

enum class Method { Tool, Trash };

// What cleaning one cache came to.
struct Cleaned {
  Found Cache;
  caches::Method Method = Method::Trash;
  int64_t Freed = 0;    // what the file system gained meanwhile (statfs), never below 0
  int64_t Left = 0;     // bytes still at the place afterwards
  std::string Trashed;  // where the folder went, for a move to the Trash
  int ExitStatus = -1;  // the tool's, when it exited
  bool TimedOut = false;
  bool Cancelled = false;
  base::Error Err;  // none when the tool succeeded or the move was made
};

// Which cache a line speaks of: "npm ~/.npm/_cacache".
std::string Label(const Found& c);

// Cleans one found cache: runs its tool (no shell, the row's argument vector, the row's
// variables, output to OnOutput, stopped after the timeout or on cancel) when ToolPath is set,
// else moves the folder to the Trash, folders made writable for their owner first. Nothing else
// is tried after a failure; what is left is measured and said.
Cleaned Clean(const Found& c, const CleanOptions& o = {});


}  // namespace kelvo::caches
