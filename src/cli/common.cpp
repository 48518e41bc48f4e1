#include "cli/common.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>

namespace kelvo::cli {

namespace {

// The token that signals cancel, kept for the life of the process: a signal may still come after
// the command's own copy is gone.
base::CancelToken g_token;
std::atomic<std::atomic<bool>*> g_flag{nullptr};
volatile sig_atomic_t g_signal = 0;  // the first signal that arrived

void onSignal(int sig) {
  if (g_signal == 0) g_signal = sig;
  if (std::atomic<bool>* flag = g_flag.load()) flag->store(true, std::memory_order_relaxed);
}

}  // namespace

void cancelOnSignals(const base::CancelToken& token) {
  g_token = token;
  g_flag = g_token.raw();
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  // The handler gives way to the default action after the first Ctrl-C, so the second one ends
  // the process at once: a run that is slow to stop never holds the terminal. Copies are written
  // under temporary names, so even then no half-written entry is left under a real name.
  sa.sa_flags = SA_RESETHAND;
  sigaction(SIGINT, &sa, nullptr);
  sa.sa_flags = 0;
  sigaction(SIGTERM, &sa, nullptr);
}

int exitStatus(int status) {
  if (status != kExitSigint) return status;
  return g_signal == SIGTERM ? kExitSigterm : kExitSigint;
}

bool stderrIsTerminal() {
  return ::isatty(STDERR_FILENO) == 1;
}

void progressLine(const std::string& text) {
  std::fprintf(stderr, "\r\033[K%s", text.c_str());
  std::fflush(stderr);
}

std::function<void(const backup::Progress&)> progressReporter(
    std::string (*line)(const backup::Progress&)) {
  auto last = std::make_shared<std::chrono::steady_clock::time_point>();
  return [last, line](const backup::Progress& p) {
    auto now = std::chrono::steady_clock::now();
    if (now - *last < std::chrono::milliseconds(100) && !p.Current.empty()) return;
    *last = now;
    progressLine(line(p) + " " + p.Current);
  };
}

}  // namespace kelvo::cli
