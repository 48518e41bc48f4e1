#include "cli/run_output.h"

#include <chrono>
#include <cstdio>
#include <memory>

#include "cli/common.h"
#include "cli/json_out.h"

namespace kelvo::cli {

namespace {

// Progress on stderr, at most ten lines a second; the final report always shows.
std::function<void(const backup::Progress&)> progressReporter() {
  auto last = std::make_shared<std::chrono::steady_clock::time_point>();
  return [last](const backup::Progress& p) {
    auto now = std::chrono::steady_clock::now();
    if (now - *last < std::chrono::milliseconds(100) && !p.Current.empty()) return;
    *last = now;
    progressLine(backup::progressLine(p) + " " + p.Current);
  };
}

void printJson(const backup::Stats& st) {
  std::printf(
      "{\"copied\": %lld, \"skipped\": %lld, \"failed\": %lld, \"bytes\": %lld, \"removed\": "
      "%lld, \"links\": %lld, \"excluded\": %lld, %s, %s}\n",
      static_cast<long long>(st.Copied), static_cast<long long>(st.Skipped),
      static_cast<long long>(st.Failed), static_cast<long long>(st.Bytes),
      static_cast<long long>(st.Removed), static_cast<long long>(st.Links),
      static_cast<long long>(st.Excluded), json::texts("errors", st.Errors).c_str(),
      json::texts("notes", st.Notes).c_str());
}

}  // namespace

backup::MirrorResult mirrorWithProgress(backup::Options& o) {
  const bool live = stderrIsTerminal();
  if (live) o.Progress = progressReporter();
  backup::MirrorResult r = backup::Mirror(o);
  if (live) progressLine("");
  return r;
}

void printOutcome(const backup::Stats& st, bool asJson) {
  if (asJson) return printJson(st);
  std::puts(backup::summaryLine(st).c_str());
  for (const std::string& n : st.Notes) std::puts(n.c_str());
  for (const std::string& e : st.Errors) std::printf("  %s\n", e.c_str());
}

int runStopped(const base::Error& err, const std::string& command) {
  if (base::isError(err, backup::ErrCancelled)) {
    std::fputs("备份已取消\n", stderr);
    return exitStatus(kExitSigint);
  }
  std::fprintf(stderr, "kelvo-cli %s: %s\n", command.c_str(), err.message().c_str());
  return exitStatus(kExitError);
}

int runStatus(const backup::Stats& st) {
  return exitStatus(st.Failed > 0 ? kExitPartial : kExitOk);
}

}  // namespace kelvo::cli
