#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "base/format.h"
#include "cli/common.h"
#include "config/config.h"
#include "junk/scan.h"

namespace kelvo::cli {

namespace {

const char* kScanHelp =
    "usage: kelvo-cli scan [--json] [--older-than DAYS] [ROOT]\n"
    "\n"
    "Finds development junk below ROOT (default: the home folder) with the built-in rules and\n"
    "the custom rules of the settings file, measures each find and prints them largest first.\n"
    "\n"
    "  --json              one JSON array of {\"path\", \"rule\", \"size\", \"files\",\n"
    "                      \"modified\"} objects (modified: newest change below the find, in\n"
    "                      seconds since the epoch)\n"
    "  --older-than DAYS   only finds whose newest change is older than DAYS days\n"
    "\n"
    "While it runs, a progress line goes to stderr when that is a terminal. Ctrl-C stops the\n"
    "scan: what was found so far is printed and the exit status is 130. Any error is printed\n"
    "on stderr with exit status 1.\n";

void printJson(const std::vector<junk::Result>& results) {
  std::fputs("[", stdout);
  for (size_t i = 0; i < results.size(); ++i) {
    const junk::Result& r = results[i];
    std::printf(
        "%s\n  {\"path\": %s, \"rule\": %s, \"size\": %lld, \"files\": %lld, \"modified\": %lld}",
        i ? "," : "", jsonString(r.Path).c_str(), jsonString(r.Rule).c_str(),
        static_cast<long long>(r.Size), static_cast<long long>(r.Files),
        static_cast<long long>(r.Modified));
  }
  std::fputs(results.empty() ? "]\n" : "\n]\n", stdout);
}

void printTable(const std::vector<junk::Result>& results) {
  int64_t total = 0;
  std::printf("%12s  %9s  %-14s  %s\n", "SIZE", "FILES", "RULE", "PATH");
  for (const junk::Result& r : results) {
    total += r.Size;
    std::printf("%12s  %9lld  %-14s  %s\n", base::humanBytes(r.Size).c_str(),
                static_cast<long long>(r.Files), r.Rule.c_str(), r.Path.c_str());
  }
  std::printf("%zu finds, %s in all\n", results.size(), base::humanBytes(total).c_str());
}

}  // namespace

int scanCommand(int argc, char** argv) {
  bool asJson = false;
  long long olderThanDays = -1;
  std::string root;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      std::fputs(kScanHelp, stdout);
      return 0;
    }
    if (!std::strcmp(argv[i], "--json")) {
      asJson = true;
    } else if (!std::strcmp(argv[i], "--older-than") && i + 1 < argc) {
      char* end = nullptr;
      olderThanDays = std::strtoll(argv[++i], &end, 10);
      if (*end || olderThanDays < 0) {
        std::fprintf(stderr, "kelvo-cli scan: --older-than takes a number of days\n");
        return 1;
      }
    } else if (root.empty() && argv[i][0] != '-') {
      root = argv[i];
    } else {
      std::fprintf(stderr, "kelvo-cli scan: unexpected argument %s\n\n%s", argv[i], kScanHelp);
      return 1;
    }
  }
  if (!root.empty()) {
    struct stat st {};
    bool found = ::stat(root.c_str(), &st) == 0;
    if (!found || !S_ISDIR(st.st_mode)) {
      std::fprintf(stderr, "kelvo-cli scan: 无法扫描 %s: %s\n", root.c_str(),
                   found ? "不是一个目录" : std::strerror(errno));
      return 1;
    }
  }
  base::CancelToken token;
  cancelOnInterrupt(token);
  const bool live = stderrIsTerminal();
  junk::Scanner scanner;
  if (!root.empty()) scanner.Roots = {root};
  scanner.Rules = config::rulesFromConfig(config::Load());
  std::mutex printing;
  if (live) {
    scanner.OnProgress = [&](const junk::Progress& p) {
      std::lock_guard lock(printing);
      progressLine(base::format("已遍历 %lld 个目录，发现 %lld 项",
                                static_cast<long long>(p.Scanned),
                                static_cast<long long>(p.Found)));
    };
    scanner.OnFound = [&](const junk::Result& r) {
      std::lock_guard lock(printing);
      progressLine("发现 " + r.Path);
    };
  }
  junk::ScanOutcome out = scanner.Scan(token);
  if (live) progressLine("");
  if (out.err && !base::isError(out.err, base::cancelledError())) {
    std::fprintf(stderr, "kelvo-cli scan: %s\n", out.err.message().c_str());
    return 1;
  }
  if (olderThanDays >= 0) {
    const int64_t cutoff = static_cast<int64_t>(std::time(nullptr)) - olderThanDays * 86400;
    std::erase_if(out.results, [&](const junk::Result& r) { return r.Modified >= cutoff; });
  }
  if (asJson)
    printJson(out.results);
  else
    printTable(out.results);
  return out.err ? 130 : 0;
}

}  // namespace kelvo::cli
