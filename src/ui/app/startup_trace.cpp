#include "ui/app/startup_trace.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>

namespace kelvo::ui {

namespace {

double secondsOn(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The process's start and the clock it is counted on: the kernel's record where there is one.
struct Origin {
  clockid_t clock = CLOCK_MONOTONIC;
  double at = 0;
};

Origin kernelOrigin() {
#ifdef __linux__
  // Field 22 of /proc/self/stat: clock ticks since boot. The command's name (field 2) may hold
  // spaces, so the fields are counted from its closing parenthesis.
  std::ifstream stat("/proc/self/stat");
  std::string line;
  unsigned long long ticks = 0;
  if (std::getline(stat, line) && line.rfind(')') != std::string::npos &&
      std::sscanf(
          line.c_str() + line.rfind(')') + 1,
          " %*c %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %llu",
          &ticks) == 1) {
    return {CLOCK_BOOTTIME, static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK))};
  }
#endif
  return {CLOCK_MONOTONIC, secondsOn(CLOCK_MONOTONIC)};  // from the first step on
}

const Origin* origin() {
  static const Origin* const o = []() -> const Origin* {
    const char* value = std::getenv("KELVO_TRACE_STARTUP");
    if (!value || !*value || std::string(value) == "0") return nullptr;
    static Origin given;
    if (double launched = std::strtod(value, nullptr); launched > 1) {
      given = {CLOCK_REALTIME, launched};
    } else {
      given = kernelOrigin();
    }
    return &given;
  }();
  return o;
}

}  // namespace

void traceStartup(const char* step) {
  const Origin* o = origin();
  if (!o) return;
  // The processor time beside it: on a busy machine the wall clock also counts others' turns.
  std::fprintf(stderr, "%8.1f  %8.1f  %s\n", (secondsOn(o->clock) - o->at) * 1000,
               secondsOn(CLOCK_PROCESS_CPUTIME_ID) * 1000, step);
}

}  // namespace kelvo::ui
