#pragma once

#include <atomic>
#include <string>

#include "backup/mirror.h"
#include "base/cancel.h"

namespace kelvo::cli {

// Ctrl-C sets `token` (once installed) instead of killing the process.
void cancelOnInterrupt(const base::CancelToken& token);
// The signal that set the token (SIGINT or SIGTERM), or 0.
int interruptSignal();

// True when stderr is a terminal, where live progress lines make sense.
bool stderrIsTerminal();
// Rewrites the progress line on stderr; an empty text clears it.
void progressLine(const std::string& text);

// A JSON string of `s`, invalid UTF-8 replaced by U+FFFD.
std::string jsonString(const std::string& s);

// Runs the mirror, with a live progress line on stderr when that is a terminal.
backup::MirrorResult mirrorWithProgress(backup::Options& o);
// The outcome of a run on stdout: the summary and its notes and errors, or one JSON object
// {"copied", "skipped", "failed", "bytes", "removed", "links", "excluded", "errors", "notes"}.
void printOutcome(const backup::Stats& st, bool asJson);

int scanCommand(int argc, char** argv);
int trashCommand(int argc, char** argv);
int drivesCommand(int argc, char** argv);
int mirrorCommand(int argc, char** argv);
int backupCommand(int argc, char** argv);

}  // namespace kelvo::cli
