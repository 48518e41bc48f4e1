/*
 * Looks for junk below one folder and lists it on stdout, as a table or one JSON array.
 * scanCommand ties the options to a shared ScanArgs and returns a closure, which later passes the
 * parsed values to runScan. That function checks the folder, gives the scanner its rules and
 * callbacks, scans, drops finds that are too recent and prints the rest. Progress, errors and the
 * count of unreadable folders go to stderr, so stdout can be piped. The cancel token and the
 * callbacks have to be set up before Scan is called.
 */
#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/error.h"
#include "base/format.h"
#include "base/locations.h"
#include "cli/command.h"
#include "cli/common.h"
#include "cli/json_out.h"
#include "config/config.h"
#include "junk/scan.h"
#include "words/say.h"

namespace kelvo::cli {

namespace {

// An empty root stands for the home folder. An unset olderThanDays means no age filter, which
// differs from 0: that still drops finds whose newest change is not before the current second.
struct ScanArgs {
  bool asJson = false;
  std::optional<int64_t> olderThanDays;
  std::string root;
};

// The comma is written ahead of each entry but the first, so none trails; an empty list comes out
// as "[]" on one line.
void printJson(const std::vector<junk::Result>& results) {
  std::fputs("[", stdout);
  for (size_t i = 0; i < results.size(); ++i) {
    const junk::Result& r = results[i];
    std::printf("%s\n  {%s, %s, \"size\": %lld, \"files\": %lld, \"modified\": %lld}", i ? "," : "",
                json::name("path", r.Path).c_str(), json::name("rule", r.Rule).c_str(),
                static_cast<long long>(r.Size), static_cast<long long>(r.Files),
                static_cast<long long>(r.Modified));
  }
  std::fputs(results.empty() ? "]\n" : "\n]\n", stdout);
}

// The total is summed from the rows as they are printed, so finds dropped by --older-than are not
// in it.
void printTable(const std::vector<junk::Result>& results) {
  int64_t total = 0;
  std::printf("%12s  %9s  %-14s  %s\n", "SIZE", "FILES", "RULE", "PATH");
  for (const junk::Result& r : results) {
    total += r.Size;
    std::printf("%12s  %9lld  %-14s  %s\n", base::humanBytes(r.Size).c_str(),
                static_cast<long long>(r.Files), r.Rule.c_str(), r.Path.c_str());
  }
  std::printf("发现 %zu 项，共 %s\n", results.size(), base::humanBytes(total).c_str());
}

// Progress on stderr while the scan runs, when that is a terminal.
void showProgress(junk::Scanner& scanner, std::mutex& printing) {
  // Both callbacks keep a reference to the caller's mutex, which must outlive the scan. They share
  // it so that two progress lines cannot be written at once, whichever threads they come from.
  scanner.OnProgress = [&](const junk::Progress& p) {
    std::lock_guard lock(printing);
    progressLine(base::format("已遍历 %lld 个目录，发现 %lld 项", static_cast<long long>(p.Scanned),
                              static_cast<long long>(p.Found)));
  };
  scanner.OnFound = [&](const junk::Result& r) {
    std::lock_guard lock(printing);
    progressLine("发现 " + r.Path);
  };
}

int runScan(const ScanArgs& a) {
  // The folder given, else the home folder: one that is gone, or is no folder, is said rather
  // than listed as holding no junk.
  const std::string root = a.root.empty() ? base::homeDir().value_or("") : a.root;
  // When the home folder is unknown too, root is empty: the check is skipped and the scanner keeps
  // its own default roots.
  if (!root.empty()) {
    struct stat st {};
    bool found = ::stat(root.c_str(), &st) == 0;
    // errno is read right after stat, before another call can change it.
    const std::string why = found ? "不是一个目录" : words::errnoText(errno);
    if (!found || !S_ISDIR(st.st_mode)) {
      std::fprintf(stderr, "kelvo-cli scan: 无法扫描 %s：%s\n", root.c_str(), why.c_str());
      return kExitError;
    }
  }
  base::CancelToken token;
  cancelOnSignals(token);
  const bool live = stderrIsTerminal();
  junk::Scanner scanner;
  if (!a.root.empty()) scanner.Roots = {a.root};
  scanner.Rules = config::rulesFromConfig(config::Load());
  std::mutex printing;
  if (live) showProgress(scanner, printing);
  junk::ScanOutcome out = scanner.Scan(token);
  if (live) progressLine("");
  // A cancelled scan is no failure here: it goes on to the filter and the output, so what was
  // found up to then is printed.
  if (out.err && !base::isError(out.err, base::cancelledError())) {
    std::fprintf(stderr, "kelvo-cli scan: %s\n", words::say(out.err).c_str());
    return exitStatus(kExitError);
  }
  if (a.olderThanDays) {
    // With 30 days the cutoff lies 2592000 seconds back, and a find changed exactly then is
    // dropped. The largest value, 36500 days, is 3153600000 seconds, more than 32 bits signed can
    // hold, hence the 64-bit arithmetic.
    const int64_t cutoff = static_cast<int64_t>(std::time(nullptr)) - *a.olderThanDays * 86400;
    std::erase_if(out.results, [&](const junk::Result& r) { return r.Modified >= cutoff; });
  }
  if (a.asJson)
    printJson(out.results);
  else
    printTable(out.results);
  // As the window says it: what could not be read may hold junk that is not listed.
  if (out.unreadable > 0) {
    std::fprintf(stderr, "kelvo-cli scan: 有 %lld 个文件夹无法读取，已跳过。\n",
                 static_cast<long long>(out.unreadable));
  }
  return exitStatus(kExitOk);
}

}  // namespace

Runner scanCommand(CLI::App& sub) {
  // The parser writes into these fields after this function has returned, so the closure shares
  // ownership of them.
  auto a = std::make_shared<ScanArgs>();
  addJsonFlag(sub, a->asJson,
              "one JSON array of {\"path\", \"rule\", \"size\", \"files\", \"modified\"}\n"
              "(modified: the newest change below the find, in seconds since the epoch)");
  sub.add_option("--older-than", a->olderThanDays,
                 "only finds whose newest change is older than DAYS days (0 to 36500)")
      ->type_name("DAYS")
      ->check(wholeNumber(0, 36500));
  sub.add_option("ROOT", a->root, "the folder to scan (default: the home folder)")->type_name("");
  closeHelp(
      sub,
      "Uses the built-in rules and the custom rules of the settings file, measures each find\n"
      "and prints them largest first. A path that is not valid UTF-8 also comes as\n"
      "\"path_bytes\", its exact bytes in base64.\n"
      "\n"
      "While it runs, a progress line goes to stderr when that is a terminal. Ctrl-C stops the\n"
      "scan: what was found so far is printed. Folders that cannot be read are skipped, and\n"
      "their number is said on stderr.",
      {{kExitError, "an error, printed on stderr"}});
  return [a] { return runScan(*a); };
}

}  // namespace kelvo::cli
