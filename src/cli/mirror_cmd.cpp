#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "backup/mirror.h"
#include "base/format.h"
#include "cli/common.h"
#include "config/config.h"

namespace kelvo::cli {

namespace {

const char* kMirrorHelp =
    "usage: kelvo-cli mirror [--exclude PATTERN]... [--exclude-junk] [--verify] [--delete]\n"
    "                        [--json] SRC DST\n"
    "\n"
    "Makes DST a mirror of SRC: new and changed files are copied, unchanged ones (same size and\n"
    "modification time) skipped, links recreated. Nothing is written outside DST and SRC is\n"
    "never changed.\n"
    "\n"
    "  --exclude PATTERN  leave out entries matching PATTERN (* ? [..]; a pattern without \"/\"\n"
    "                     matches a name at any depth); may be repeated\n"
    "  --exclude-junk     leave out the junk names of the scan rules that have no markers\n"
    "  --verify           confirm unchanged-looking files by their SHA-256 digests\n"
    "  --delete           remove entries of DST that SRC no longer has\n"
    "  --json             print {\"copied\", \"skipped\", \"failed\", \"bytes\", \"removed\",\n"
    "                     \"errors\"}\n"
    "\n"
    "Progress goes to stderr when that is a terminal. Ctrl-C cancels (exit status 130). Exit\n"
    "status 0: done without failed entries; 2: done with failed entries; 1: refused or failed.\n";

void printJson(const backup::Stats& st) {
  std::printf(
      "{\"copied\": %lld, \"skipped\": %lld, \"failed\": %lld, \"bytes\": %lld, \"removed\": "
      "%lld, \"errors\": [",
      static_cast<long long>(st.Copied), static_cast<long long>(st.Skipped),
      static_cast<long long>(st.Failed), static_cast<long long>(st.Bytes),
      static_cast<long long>(st.Removed));
  for (size_t i = 0; i < st.Errors.size(); ++i) {
    std::printf("%s%s", i ? ", " : "", jsonString(st.Errors[i]).c_str());
  }
  std::puts("]}");
}

}  // namespace

int mirrorCommand(int argc, char** argv) {
  backup::Options o;
  bool asJson = false, junk = false;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kMirrorHelp, stdout);
      return 0;
    } else if (a == "--exclude" && i + 1 < argc) {
      o.Excludes.push_back(argv[++i]);
    } else if (a == "--exclude-junk") {
      junk = true;
    } else if (a == "--verify") {
      o.VerifyHash = true;
    } else if (a == "--delete") {
      o.DeleteStale = true;
    } else if (a == "--json") {
      asJson = true;
    } else if (a.starts_with("-") && a != "-") {
      std::fprintf(stderr, "kelvo-cli mirror: unknown option %s\n\n%s", a.c_str(), kMirrorHelp);
      return 1;
    } else {
      paths.push_back(a);
    }
  }
  if (paths.size() != 2) {
    std::fputs(kMirrorHelp, stderr);
    return 1;
  }
  if (junk) {
    auto names = junk::excludeNames(config::rulesFromConfig(config::Load()));
    o.Excludes.insert(o.Excludes.begin(), names.begin(), names.end());
  }
  o.Src = paths[0];
  o.Dst = paths[1];
  cancelOnInterrupt(o.Cancel);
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
  if (base::isError(r.err, backup::ErrCancelled)) {
    std::fputs("备份已取消\n", stderr);
    return 130;
  }
  if (r.err) {
    std::fprintf(stderr, "kelvo-cli mirror: %s\n", r.err.message().c_str());
    return 1;
  }
  if (asJson) {
    printJson(r.stats);
  } else {
    std::puts(backup::summaryLine(r.stats).c_str());
    for (const std::string& e : r.stats.Errors) std::printf("  %s\n", e.c_str());
  }
  return r.stats.Failed > 0 ? 2 : 0;
}

}  // namespace kelvo::cli
