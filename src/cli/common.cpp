#include "cli/common.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <nlohmann/json.hpp>

namespace kelvo::cli {

namespace {
std::atomic<bool>* g_flag = nullptr;
volatile sig_atomic_t g_signal = 0;

void onInterrupt(int sig) {
  g_signal = sig;
  if (g_flag) g_flag->store(true);
}
}  // namespace

void cancelOnInterrupt(const base::CancelToken& token) {
  g_flag = token.raw();
  struct sigaction sa {};
  sa.sa_handler = onInterrupt;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

int interruptSignal() {
  return g_signal;
}

bool stderrIsTerminal() {
  return ::isatty(STDERR_FILENO) == 1;
}

void progressLine(const std::string& text) {
  std::fprintf(stderr, "\r\033[K%s", text.c_str());
  std::fflush(stderr);
}

std::string jsonString(const std::string& s) {
  return nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace kelvo::cli
