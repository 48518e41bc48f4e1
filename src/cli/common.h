#pragma once

#include <atomic>
#include <string>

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

int scanCommand(int argc, char** argv);
int trashCommand(int argc, char** argv);
int drivesCommand(int argc, char** argv);
int mirrorCommand(int argc, char** argv);

}  // namespace kelvo::cli
