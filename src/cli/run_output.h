#pragma once

#include <string>

#include "backup/mirror.h"
#include "base/error.h"

// What the commands that run a backup (mirror, backup) share: the live progress line, the
// outcome on stdout and the word on a run that did not end.
namespace kelvo::cli {

// Runs the mirror, with a live progress line on stderr when that is a terminal.
backup::MirrorResult mirrorWithProgress(backup::Options& o);
// The outcome of a run on stdout: the summary line, its notes and errors; or one JSON object.
void printOutcome(const backup::Stats& st, bool asJson);
// Says on stderr why a run did not end (cancelled, or refused or failed) and returns its exit
// status. `command` names the command in the message.
int runStopped(const base::Error& err, const std::string& command);
// The exit status of a run that ended: 2 when entries failed.
int runStatus(const backup::Stats& st);

}  // namespace kelvo::cli
