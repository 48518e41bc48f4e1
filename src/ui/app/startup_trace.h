#pragma once

namespace kelvo::ui {

// With KELVO_TRACE_STARTUP set, each step of the start prints "MS  CPU  STEP" to stderr: the
// milliseconds since the process started and the processor time it has used (all its threads),
// for bench/startup_trace.sh. A number above 1 in the variable is the wall-clock second (with its
// fraction, as bash's $EPOCHREALTIME gives) that the launcher started the process at; otherwise
// the kernel's record of the start is used, which counts in hundredths of a second. Off, a step
// costs one look at a flag.
void traceStartup(const char* step);

}  // namespace kelvo::ui
