#pragma once

#include <functional>
#include <string>

#include "backup/mirror.h"
#include "base/cancel.h"

namespace kelvo::cli {

// The exit statuses of every command, as the manual lists them.
enum Exit : int {
  kExitOk = 0,
  kExitError = 1,     // refused, or failed as a whole
  kExitPartial = 2,   // finished, but some entries failed
  kExitUsage = 64,    // the command line was wrong (EX_USAGE)
  kExitLocked = 75,   // another run is writing into the destination; try later (EX_TEMPFAIL)
  kExitSigint = 130,  // stopped by Ctrl-C (128 + SIGINT)
  kExitSigterm = 143  // stopped by SIGTERM (128 + SIGTERM)
};

// From here on, SIGINT and SIGTERM cancel `token` instead of ending the process, so that the
// command stops at its next check and cleans up. A second SIGINT ends the process at once.
void cancelOnSignals(const base::CancelToken& token);
// The exit status says how the work ended: a command that was cancelled passes kExitSigint and
// gets 130, or 143 when SIGTERM came first; any other `status` stands as it is, so that a signal
// that arrives after the work is done changes nothing.
int exitStatus(int status);

// True when stderr is a terminal, where live progress lines make sense.
bool stderrIsTerminal();
// Rewrites the progress line on stderr; an empty text clears it.
void progressLine(const std::string& text);
// A run's progress on stderr, as `line` words it, at most ten lines a second; the final report
// always shows.
std::function<void(const backup::Progress&)> progressReporter(
    std::string (*line)(const backup::Progress&));

}  // namespace kelvo::cli
