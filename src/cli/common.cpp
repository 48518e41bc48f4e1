#include "cli/common.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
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

backup::MirrorResult mirrorWithProgress(backup::Options& o) {
  const bool live = stderrIsTerminal();
  auto last = std::chrono::steady_clock::time_point();
  if (live) {
    o.Progress = [&](const backup::Progress& p) {
      auto now = std::chrono::steady_clock::now();
      if (now - last < std::chrono::milliseconds(100) && !p.Current.empty()) return;
      last = now;
      progressLine(backup::progressLine(p) + " " + p.Current);
    };
  }
  backup::MirrorResult r = backup::Mirror(o);
  if (live) progressLine("");
  return r;
}

namespace {

void printJsonList(const std::vector<std::string>& items) {
  std::fputs("[", stdout);
  for (size_t i = 0; i < items.size(); ++i) {
    std::printf("%s%s", i ? ", " : "", jsonString(items[i]).c_str());
  }
  std::fputs("]", stdout);
}

}  // namespace

void printOutcome(const backup::Stats& st, bool asJson) {
  if (!asJson) {
    std::puts(backup::summaryLine(st).c_str());
    for (const std::string& n : st.Notes) std::puts(n.c_str());
    for (const std::string& e : st.Errors) std::printf("  %s\n", e.c_str());
    return;
  }
  std::printf(
      "{\"copied\": %lld, \"skipped\": %lld, \"failed\": %lld, \"bytes\": %lld, \"removed\": "
      "%lld, \"links\": %lld, \"excluded\": %lld, \"errors\": ",
      static_cast<long long>(st.Copied), static_cast<long long>(st.Skipped),
      static_cast<long long>(st.Failed), static_cast<long long>(st.Bytes),
      static_cast<long long>(st.Removed), static_cast<long long>(st.Links),
      static_cast<long long>(st.Excluded));
  printJsonList(st.Errors);
  std::fputs(", \"notes\": ", stdout);
  printJsonList(st.Notes);
  std::puts("}");
}

}  // namespace kelvo::cli
