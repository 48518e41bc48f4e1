#pragma once

#include <functional>
#include <string>

#include "backup/mirror.h"
#include "base/error.h"

// What the commands that run a backup (mirror, backup) share: the live progress line, the
// outcome on stdout and the word on a run that did not end.
namespace kelvo::cli {

// Says on stderr why a run did not end (cancelled, or refused or failed) and returns its exit
// status. `command` names the command in the message.
int runStopped(const base::Error& err, const std::string& command);
// Runs the mirror with a live progress line on stderr when that
// is a terminal; prints the outcome on stdout (the summary line, its notes and errors, or one JSON
// object) and returns the exit status: 2 when entries failed.
// `ended`, when given, learns how the run ended before anything is printed.
int runBackup(backup::Options& o, bool asJson, const std::string& command,
              const std::function<void(const backup::MirrorResult&)>& ended = {});

}  // namespace kelvo::cli
