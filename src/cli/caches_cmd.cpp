/*
 * Lists the caches found below the home folder and cleans the chosen ones. runCaches finds or
 * locates the caches, narrows that one vector in place (to the names given, or by dropping what is
 * in use), then prints it or cleans it entry by entry. One cancel token, tied to the signals,
 * passes through both the search and the cleaning. With --json, stdout carries just the array,
 * while progress, tool output and failures go to stderr.
 */
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/locations.h"
#include "caches/caches.h"
#include "cli/command.h"
#include "cli/common.h"
#include "cli/json_out.h"
#include "words/caches.h"
#include "words/say.h"

namespace kelvo::cli {

namespace {

// With `names` empty and `all` false the command lists. The two are never both set, because the
// options exclude each other.
struct CachesArgs {
  bool asJson = false;
  std::vector<std::string> names;  // --clean
  bool all = false;
  bool dryRun = false;
};

// Three states map to bare JSON tokens: a cache whose use could not be told gives null, so a
// reader can tell it from a definite false.
std::string useJson(caches::Use u) {
  return u == caches::Use::Unknown ? "null" : u == caches::Use::InUse ? "true" : "false";
}

std::string cleanerJson(const caches::Found& c) {
  return c.ToolPath.empty() ? "null" : json::text(caches::CommandLine(c.Row));
}

std::string listItem(const caches::Found& c) {
  return base::format(
      "{%s, %s, %s, \"size\": %lld, \"files\": %lld, \"modified\": %lld, \"cleaner\": %s, "
      "\"in_use\": %s}",
      json::name("name", c.Row.Name).c_str(), json::name("tool", c.Row.Tool).c_str(),
      json::name("path", c.Path).c_str(), static_cast<long long>(c.Size),
      static_cast<long long>(c.Files), static_cast<long long>(c.Modified), cleanerJson(c).c_str(),
      useJson(c.Use).c_str());
}

// The object is built open-ended: the fixed members come first, the optional ones follow with
// their own leading comma, and the brace is closed last.
std::string cleanedItem(const caches::Cleaned& r) {
  const caches::Found& c = r.Cache;
  std::string item =
      base::format("{%s, %s, \"method\": \"%s\", \"cleaner\": %s, \"freed\": %lld, \"left\": %lld",
                   json::name("name", c.Row.Name).c_str(), json::name("path", c.Path).c_str(),
                   r.Method == caches::Method::Tool ? "tool" : "trash", cleanerJson(c).c_str(),
                   static_cast<long long>(r.Freed), static_cast<long long>(r.Left));
  if (!r.Trashed.empty()) item += ", " + json::name("trashed", r.Trashed);
  // A negative status means there is none to report and leaves the member out; 0 is a real status
  // and is printed.
  if (r.ExitStatus >= 0) item += ", \"exit_status\": " + std::to_string(r.ExitStatus);
  if (r.Err) item += ", \"error\": " + json::text(words::say(r.Err));
  return item + "}";
}

void printJson(const std::vector<std::string>& items) {
  std::fputs("[", stdout);
  // The comma goes before every item but the first, so no trailing comma can arise. An empty list
  // prints "[]" on one line.
  for (size_t i = 0; i < items.size(); ++i) std::printf("%s\n  %s", i ? "," : "", items[i].c_str());
  std::fputs(items.empty() ? "]\n" : "\n]\n", stdout);
}

void printTable(const std::vector<caches::Found>& found) {
  // The clock is read once, so that the ages in the table are all measured from the same moment.
  const int64_t now = std::time(nullptr);
  int64_t total = 0;
  std::printf("%10s  %9s  %-20s  %s\n", "SIZE", "FILES", "NAME", "PATH");
  for (const caches::Found& c : found) {
    total += c.Size;
    std::printf("%10s  %9lld  %-20s  %s\n", base::humanBytes(c.Size).c_str(),
                static_cast<long long>(c.Files), c.Row.Name.c_str(), c.Path.c_str());
    std::string notes = words::cacheMethod(c) + " · " + words::lastUsed(c.Modified, now);
    if (c.Use == caches::Use::InUse) notes += " · 正在使用";
    // The two blank columns take 10 + 2 + 9 + 2 = 23 characters, which puts the notes right under
    // NAME.
    std::printf("%10s  %9s  %s\n", "", "", notes.c_str());
  }
  std::printf("%zu 个缓存，共 %s\n", found.size(), base::humanBytes(total).c_str());
}

int printList(const std::vector<caches::Found>& found, bool asJson) {
  if (!asJson) {
    printTable(found);
    return kExitOk;
  }
  std::vector<std::string> items;
  for (const caches::Found& c : found) items.push_back(listItem(c));
  printJson(items);
  return kExitOk;
}

// The caches that --clean names, in the order given; the names not found are said, and then
// nothing is chosen.
bool choose(const std::vector<std::string>& names, std::vector<caches::Found>& found) {
  std::vector<caches::Found> chosen;
  bool missing = false;
  // The loop goes on after a missing name, so one run reports all of them. A name given twice is
  // taken once: "a b a" chooses a, then b.
  for (const std::string& name : names) {
    auto named = [&](const caches::Found& c) { return c.Row.Name == name; };
    auto it = std::find_if(found.begin(), found.end(), named);
    if (it == found.end()) {
      std::fprintf(stderr, "kelvo-cli caches: 没有找到缓存 %s\n", name.c_str());
      missing = true;
    } else if (std::none_of(chosen.begin(), chosen.end(), named)) {
      chosen.push_back(*it);
    }
  }
  // `found` is replaced even when a name was missing, so the caller has to test the result before
  // it uses the list.
  found = std::move(chosen);
  return !missing;
}

// --all leaves out what a running process holds, as the window leaves it unticked.
void dropInUse(std::vector<caches::Found>& found) {
  std::erase_if(found, [](const caches::Found& c) {
    // A cache whose use is unknown stays in; only one known to be in use is dropped and reported.
    if (c.Use != caches::Use::InUse) return false;
    std::fprintf(stderr, "跳过正在使用的缓存：%s（%s）\n", c.Row.Name.c_str(), c.Path.c_str());
    return true;
  });
}

int cleanAll(const std::vector<caches::Found>& found, const CachesArgs& a,
             const base::CancelToken& token) {
  caches::CleanOptions o;
  o.Cancel = token;
  std::string current;
  // The callback is set once for the whole run. It reads `current` by reference, so the loop must
  // set the name before it calls Clean, or output would be labelled with the previous cache.
  o.OnOutput = [&current](const std::string& line) {
    std::fprintf(stderr, "%s| %s\n", current.c_str(), line.c_str());
  };
  std::vector<std::string> items;
  int cleaned = 0, failed = 0;
  for (const caches::Found& c : found) {
    if (token.cancelled()) break;
    current = c.Row.Name;
    std::fprintf(stderr, "正在清理 %s：%s\n", c.Row.Name.c_str(), words::cacheMethod(c).c_str());
    caches::Cleaned r = caches::Clean(c, o);
    // Recorded before the checks below, so a clean that was cancelled or failed still appears in
    // the JSON with what it freed and left.
    items.push_back(cleanedItem(r));
    if (!a.asJson) std::printf("%s\n", words::cacheOutcome(r).c_str());
    // A cancelled clean counts neither as cleaned nor as failed; leaving here also keeps its error
    // from being reported as a failure.
    if (r.Cancelled) break;
    if (r.Err) {
      ++failed;
      if (a.asJson) std::fprintf(stderr, "kelvo-cli caches: %s\n", words::cacheOutcome(r).c_str());
    } else {
      ++cleaned;
    }
  }
  if (a.asJson) printJson(items);
  // Cancellation takes precedence over the counts, and exitStatus turns the status into 143 when
  // SIGTERM came first.
  if (token.cancelled()) {
    std::fputs("清理已取消\n", stderr);
    return exitStatus(kExitSigint);
  }
  // Two cleaned and one failed gives kExitPartial, none cleaned and one failed gives kExitError.
  // An empty list has no failures and so gives kExitOk.
  return exitStatus(failed == 0 ? kExitOk : cleaned == 0 ? kExitError : kExitPartial);
}

int runCaches(const CachesArgs& a) {
  // Without this test a lone --dry-run would fall through to the plain list below, as if the
  // option had not been given.
  if (a.dryRun && a.names.empty() && !a.all) {
    std::fputs(
        "kelvo-cli caches: --dry-run needs --clean or --all\n"
        "Run 'kelvo-cli caches --help' for the options.\n",
        stderr);
    return kExitUsage;
  }
  auto home = base::homeDir();
  if (!home) {
    std::fprintf(stderr, "kelvo-cli caches: %s\n", words::say(home.error()).c_str());
    return kExitError;
  }
  base::CancelToken token;
  // Installed before the search, so that Ctrl-C cancels that stage too.
  cancelOnSignals(token);
  std::vector<caches::Found> found;
  base::Error err;
  if (a.names.empty()) {
    caches::FindOutcome out = caches::Find(*home, token);
    found = std::move(out.Caches);
    err = out.Err;
  } else {
    found = caches::Locate(*home);
    // Names are settled before Survey runs, so the survey covers just the chosen caches, and a
    // missing name ends the run before anything is touched.
    if (!choose(a.names, found)) return kExitError;
    err = caches::Survey(found, token);
  }
  if (err) {
    std::fputs("已取消\n", stderr);
    return exitStatus(kExitSigint);
  }
  // Returns ahead of dropInUse, so the plain list still shows the caches in use. Caches given by
  // name are not filtered either.
  if (a.names.empty() && !a.all) return printList(found, a.asJson);
  if (a.all) dropInUse(found);
  if (a.dryRun) {
    if (!a.asJson) std::puts("演练：将这样清理，未做任何更改。");
    return printList(found, a.asJson);
  }
  return cleanAll(found, a, token);
}

// These names feed the check on --clean: a name outside the table is a usage error at parsing,
// while a known name with no cache present is reported later by choose.
std::vector<std::string> cacheNames() {
  std::vector<std::string> names;
  for (const caches::Cache& c : caches::Table()) names.push_back(c.Name);
  return names;
}

}  // namespace

Runner cachesCommand(CLI::App& sub) {
  // The options write into this struct and the returned runner shares it, so the values outlive
  // the CLI::App that filled them.
  auto a = std::make_shared<CachesArgs>();
  CLI::Option* clean =
      sub.add_option("--clean", a->names, "clean the caches NAME... (the names the list shows)")
          ->type_name("NAME")
          ->check(CLI::IsMember(cacheNames()));
  sub.add_flag("--all", a->all, "clean every cache found that no process holds open")
      ->excludes(clean);
  sub.add_flag("--dry-run", a->dryRun,
               "with --clean or --all: list what would be cleaned, and how, and change nothing");
  addJsonFlag(sub, a->asJson,
              "one JSON array: of {\"name\", \"tool\", \"path\", \"size\", \"files\",\n"
              "\"modified\", \"cleaner\", \"in_use\"} for the list and a dry run; of\n"
              "{\"name\", \"path\", \"method\", \"cleaner\", \"freed\", \"left\"} (with\n"
              "\"trashed\", \"exit_status\", \"error\" where they apply) for a clean");
  closeHelp(
      sub,
      "Lists the caches that development tools keep in the home folder (npm, Yarn, pnpm, pip,\n"
      "Cargo, Go, Gradle, Maven, ccache, conda), largest first. A cache is cleaned by the\n"
      "tool's own command when the tool is on PATH (its output goes to stderr; it is stopped\n"
      "after 10 minutes), otherwise its folder goes to the Trash. --all leaves out the caches\n"
      "a running process holds open.\n"
      "Ctrl-C stops a clean: the tool is stopped, and what it left is said.",
      {{kExitOk, "all cleaned"},
       {kExitPartial, "some failed"},
       {kExitError, "none cleaned, or a NAME not found (nothing is cleaned then)"}});
  return [a] { return runCaches(*a); };
}

}  // namespace kelvo::cli
