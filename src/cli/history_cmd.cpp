/*
 * Shows what a backup keeps, and deletes history runs from it on request. The options fill one
 * HistoryArgs, from which runHistory picks a single mode: the tree as of a run, a deletion, the
 * versions of one path or, with none of these, the list of versions. The listing modes fetch a
 * list and hand it to a printer that writes a JSON array or a table to stdout; failures are told
 * on stderr. The version list and the as-of listing can be cancelled by a signal, which exitStatus
 * turns into the matching status.
 */
#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "backup/history.h"
#include "backup/lock.h"
#include "backup/restore.h"
#include "base/format.h"
#include "cli/command.h"
#include "cli/common.h"
#include "cli/json_out.h"
#include "words/say.h"

namespace kelvo::cli {

namespace {

// An empty string means that the option was not given. `olderThan` needs -1 for that, because 0
// days is a valid request.
struct HistoryArgs {
  std::string dst;
  std::string path;        // one path's versions when set; with asOf, the part of the tree listed
  std::string asOf;        // the tree as it stood after the run a date or run name picks
  std::string prune;       // a run to remove
  int64_t olderThan = -1;  // remove the runs older than this many days
  bool asJson = false;
};

// "2026-06-01 14:03:22", local time.
std::string localTime(std::time_t when) {
  return base::localTime(when, "%Y-%m-%d %H:%M:%S");
}

// Tells the kind from the type bits of the mode alone, so a link is reported as a link, whatever
// it points to.
const char* kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "folder";
  if (S_ISLNK(mode)) return "link";
  if (S_ISREG(mode)) return "file";
  return "other";
}

// The first column: "当前备份" for the mirror, else the run's folder name (what --version takes),
// 20 columns wide. The Chinese name takes two columns a character, which printf's width does
// not know.
std::string versionColumn(const std::string& version) {
  // Four characters of two columns each take 8, and 12 blanks make up the 20.
  if (version.empty()) return "当前备份" + std::string(12, ' ');
  // The size is tested first because the subtraction is unsigned and would wrap for a longer name.
  // Such a name is printed whole and pushes its row to the right.
  return version + std::string(version.size() < 20 ? 20 - version.size() : 0, ' ');
}

void printVersions(const std::vector<backup::Version>& list, bool asJson) {
  if (asJson) {
    std::fputs("[", stdout);
    for (size_t i = 0; i < list.size(); ++i) {
      const backup::Version& v = list[i];
      // The current backup has the empty name here, where the table puts its Chinese label.
      std::printf("%s\n  {\"version\": %s, \"time\": %lld, \"entries\": %lld, \"bytes\": %lld}",
                  i ? "," : "", json::text(v.Name).c_str(), static_cast<long long>(v.When),
                  static_cast<long long>(v.Entries), static_cast<long long>(v.Bytes));
    }
    std::fputs(list.empty() ? "]\n" : "\n]\n", stdout);
    return;
  }
  std::printf("%-20s  %-19s  %9s  %12s\n", "VERSION", "TIME", "ENTRIES", "SIZE");
  for (const backup::Version& v : list) {
    // versionColumn has already padded the first column, so its format is a plain %s; a printf
    // width would miscount the Chinese label.
    std::printf("%s  %-19s  %9lld  %12s\n", versionColumn(v.Name).c_str(),
                localTime(v.When).c_str(), static_cast<long long>(v.Entries),
                base::humanBytes(v.Bytes).c_str());
  }
  // The list includes the current backup, which is not a history version: 4 entries make 3. The
  // test for empty keeps the unsigned size from wrapping below 0.
  std::printf("%zu 个历史版本\n", list.empty() ? 0 : list.size() - 1);
}

void printPathVersions(const std::vector<backup::PathVersion>& list, bool asJson) {
  if (asJson) {
    std::fputs("[", stdout);
    for (size_t i = 0; i < list.size(); ++i) {
      const backup::PathVersion& v = list[i];
      // "time" belongs to the version and "modified" to the entry itself; the table has room for
      // the second only.
      std::printf(
          "%s\n  {\"version\": %s, \"time\": %lld, %s, \"kind\": \"%s\", \"size\": %lld, "
          "\"modified\": %lld}",
          i ? "," : "", json::text(v.Version).c_str(), static_cast<long long>(v.When),
          json::name("path", v.Entry.Rel).c_str(), kindOf(v.Entry.Mode),
          static_cast<long long>(v.Entry.Size), static_cast<long long>(v.Entry.Modified));
    }
    std::fputs(list.empty() ? "]\n" : "\n]\n", stdout);
    return;
  }
  std::printf("%-20s  %-19s  %-6s  %12s  %s\n", "VERSION", "MODIFIED", "KIND", "SIZE", "PATH");
  for (const backup::PathVersion& v : list) {
    // A folder shows "-" in place of a size, while the JSON gives the recorded number for every
    // kind.
    std::printf("%s  %-19s  %-6s  %12s  %s\n", versionColumn(v.Version).c_str(),
                localTime(v.Entry.Modified).c_str(), kindOf(v.Entry.Mode),
                S_ISDIR(v.Entry.Mode) ? "-" : base::humanBytes(v.Entry.Size).c_str(),
                v.Entry.Rel.c_str());
  }
}

// An entry whose version went with a deleted run: only its path is known.
void printGone(const backup::AsOfEntry& e) {
  // Follows the column order of the table in printAsOf, with "-" where nothing is known;
  // versionColumn pads its dash to the full 20 columns.
  std::printf("%-19s  %-6s  %12s  %s  %s\n", "-", "gone", "-", versionColumn("-").c_str(),
              e.Entry.Rel.c_str());
}

void printAsOf(const std::string& run, const std::vector<backup::AsOfEntry>& list, bool asJson) {
  if (asJson) {
    std::fputs("[", stdout);
    for (size_t i = 0; i < list.size(); ++i) {
      const backup::AsOfEntry& e = list[i];
      // A gone entry carries only its path and kind, so a JSON reader must look at "kind" before
      // it expects size, modified or version.
      if (e.Gone) {
        std::printf("%s\n  {%s, \"kind\": \"gone\"}", i ? "," : "",
                    json::name("path", e.Entry.Rel).c_str());
        continue;
      }
      std::printf(
          "%s\n  {%s, \"kind\": \"%s\", \"size\": %lld, \"modified\": %lld, \"version\": %s}",
          i ? "," : "", json::name("path", e.Entry.Rel).c_str(), kindOf(e.Entry.Mode),
          static_cast<long long>(e.Entry.Size), static_cast<long long>(e.Entry.Modified),
          json::text(e.Version).c_str());
    }
    std::fputs(list.empty() ? "]\n" : "\n]\n", stdout);
    return;
  }
  // `run` has to be a run name that runTime can read, since the result is dereferenced directly;
  // runAsOf passes the run that RunAsOf picked. The count includes the gone entries.
  std::printf("%s 的备份，共 %zu 项\n", localTime(*backup::runTime(run)).c_str(), list.size());
  std::printf("%-19s  %-6s  %12s  %-20s  %s\n", "MODIFIED", "KIND", "SIZE", "FROM", "PATH");
  size_t gone = 0;
  for (const backup::AsOfEntry& e : list) {
    if (e.Gone) {
      printGone(e);
      ++gone;
      continue;
    }
    std::printf("%-19s  %-6s  %12s  %s  %s\n", localTime(e.Entry.Modified).c_str(),
                kindOf(e.Entry.Mode),
                S_ISDIR(e.Entry.Mode) ? "-" : base::humanBytes(e.Entry.Size).c_str(),
                versionColumn(e.Version).c_str(), e.Entry.Rel.c_str());
  }
  // Explains the "gone" rows once, below the table, and only when there are some.
  if (gone > 0) {
    std::printf("此日期的 %zu 项（gone）已随删除的历史版本一起删除，不能再恢复\n", gone);
  }
}

// Prints the message and returns the status, so that a caller can report and leave in one
// statement.
int failWith(const std::string& message) {
  std::fprintf(stderr, "kelvo-cli history: %s\n", message.c_str());
  return exitStatus(kExitError);
}

// A deletion refused while a run writes into the backup is worth trying again later.
int failWith(const base::Error& err) {
  // Called for its message only; the status it returns is dropped in favour of the one chosen
  // below.
  failWith(words::say(err));
  return exitStatus(base::isError(err, backup::ErrLocked) ? kExitLocked : kExitError);
}

int runAsOf(const HistoryArgs& a) {
  // WHEN is resolved to one run first; the listing and the table's heading then both work from
  // that run's name.
  auto run = backup::RunAsOf(a.dst, a.asOf);
  if (!run) return failWith(words::say(run.error()));
  base::CancelToken cancel;
  cancelOnSignals(cancel);
  auto list = backup::ListAsOf(a.dst, *run, a.path, cancel);
  // Cancellation is tested before other errors, so Ctrl-C gives 130 without an error message.
  if (!list && base::isError(list.error(), base::cancelledError())) return exitStatus(kExitSigint);
  if (!list) return failWith(words::say(list.error()));
  printAsOf(*run, *list, a.asJson);
  // An empty tree is a valid answer for the whole backup, but with --path it means that the entry
  // did not exist then. The list is already printed, so a JSON reader still gets "[]" along with
  // the error status.
  if (list->empty() && !a.path.empty()) return failWith("那时的备份中没有 " + a.path);
  return exitStatus(kExitOk);
}

int runPrune(const HistoryArgs& a) {
  // Removes one named run or the runs past an age. The parser lets only one of the two options
  // through, so the order of the branches decides nothing.
  if (!a.prune.empty()) {
    auto freed = backup::PruneRun(a.dst, a.prune);
    // Passes the error itself and not its text, so that the overload can tell a locked backup (75,
    // worth a retry) from other failures (1).
    if (!freed) return failWith(freed.error());
    if (a.asJson) {
      std::printf("{\"pruned_runs\": 1, \"pruned_bytes\": %lld}\n", static_cast<long long>(*freed));
    } else {
      std::printf("已删除历史版本 %s，释放了 %s\n", a.prune.c_str(),
                  base::humanBytes(*freed).c_str());
    }
    return exitStatus(kExitOk);
  }
  backup::Pruned p = backup::pruneHistory(a.dst, a.olderThan, std::nullopt, std::time(nullptr));
  if (p.err) return failWith(p.err);
  if (a.asJson) {
    // The same two keys as for a single run, so a script can read either result in the same way.
    std::printf("{\"pruned_runs\": %lld, \"pruned_bytes\": %lld}\n", static_cast<long long>(p.runs),
                static_cast<long long>(p.bytes));
  } else {
    std::printf("已删除 %lld 个早于 %lld 天的历史版本，释放了 %s\n", static_cast<long long>(p.runs),
                static_cast<long long>(a.olderThan), base::humanBytes(p.bytes).c_str());
  }
  return exitStatus(kExitOk);
}

int runHistory(const HistoryArgs& a) {
  // Tested before `path`, because with --as-of the path only narrows the tree; the other order
  // would list the path's versions and ignore the date.
  if (!a.asOf.empty()) return runAsOf(a);
  if (!a.prune.empty() || a.olderThan >= 0) return runPrune(a);
  if (!a.path.empty()) {
    std::vector<backup::PathVersion> list = backup::VersionsOfPath(a.dst, a.path);
    // With --json an empty array is printed even when nothing was found; the table is left out
    // then, and only the message on stderr appears.
    if (a.asJson || !list.empty()) printPathVersions(list, a.asJson);
    if (list.empty()) {
      std::fprintf(stderr, "kelvo-cli history: 备份 %s 中没有 %s 的任何版本\n", a.dst.c_str(),
                   a.path.c_str());
      return kExitError;
    }
    return kExitOk;
  }
  base::CancelToken cancel;
  cancelOnSignals(cancel);
  auto list = backup::ListVersions(a.dst, cancel);
  // As in runAsOf, cancellation is sorted out first and ends quietly with the signal's status.
  if (!list && base::isError(list.error(), base::cancelledError())) return exitStatus(kExitSigint);
  if (!list) {
    std::fprintf(stderr, "kelvo-cli history: 无法读取备份 %s：%s\n", a.dst.c_str(),
                 words::say(list.error()).c_str());
    return exitStatus(kExitError);
  }
  printVersions(*list, a.asJson);
  return exitStatus(kExitOk);
}

}  // namespace

Runner historyCommand(CLI::App& sub) {
  // Shared with the runner returned below, which reads the values after parsing has filled them.
  auto a = std::make_shared<HistoryArgs>();
  sub.add_option("--path", a->path,
                 "list the versions of the entry REL (a path relative to the backup's\n"
                 "top) instead: the current one first, then the history's, newest first")
      ->type_name("REL");
  auto* asOf =
      sub.add_option("--as-of", a->asOf,
                     "list the whole backup as it stood after the run WHEN picks: a run\n"
                     "name, or a local date YYYY-MM-DD (that day's last run),\n"
                     "\"YYYY-MM-DD HH:MM[:SS]\" or YYYY-MM-DDTHH:MM:SS (the last run at or\n"
                     "before it); with --path only that entry and what lies below it")
          ->type_name("WHEN");
  auto* prune =
      sub.add_option("--prune", a->prune, "remove the history run RUN for good")->type_name("RUN");
  // The lower bound of 0 keeps a given value apart from the -1 that stands for "not given".
  auto* older = sub.add_option("--older-than", a->olderThan,
                               "remove the history runs older than DAYS days for good")
                    ->type_name("DAYS")
                    ->check(CLI::Range(0, 36500));
  // Together with the next line this covers all three pairs, as an exclusion in CLI11 works both
  // ways. --path stays free to combine with --as-of.
  asOf->excludes(prune)->excludes(older);
  prune->excludes(older);
  addJsonFlag(sub, a->asJson,
              "print an array of {\"version\", \"time\", \"entries\", \"bytes\"}; with --path\n"
              "of {\"version\", \"time\", \"path\", \"kind\", \"size\", \"modified\"}");
  // The name has no dashes, which makes DST a positional argument. It is required in every mode,
  // since each of them works on one backup.
  sub.add_option("DST", a->dst, "the backup: a folder that kelvo-cli mirror or the window wrote")
      ->type_name("")
      ->required();
  // closeHelp orders the statuses around the usage error, so the 75 for a locked backup is shown
  // after 64.
  closeHelp(
      sub,
      "Lists the versions of a backup: the current backup (version \"\"), then the history of\n"
      "each run that kept what it replaced or removed, newest first, with the entries and\n"
      "bytes each holds. A version's name is what restore --version takes. Every run that\n"
      "wrote is one; --as-of shows the backup as it stood after it, put together from the\n"
      "current backup and the history of the runs since.\n"
      "\n"
      "Entries of an --as-of date whose version went with a deleted run are listed as \"gone\".",
      {{kExitOk, "listed or removed"},
       {kExitError, "DST cannot be read, or REL has no version"},
       {kExitLocked, "--prune or --older-than refused while a run writes into DST"}});
  return [a] { return runHistory(*a); };
}

}  // namespace kelvo::cli
