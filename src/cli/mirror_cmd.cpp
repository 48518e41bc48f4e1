/*
 * Defines the options of the mirror command and runs it. Parsing fills a MirrorArgs, which
 * `runMirror` turns, together with the saved settings, into the backup options. From there a dry
 * run only makes a plan and prints it as text or JSON, while a real run goes to `runBackup`. Both
 * take the same options, so the plan is made under the exclusions and switches that the run would
 * use.
 */
#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "backup/mirror.h"
#include "base/format.h"
#include "cli/command.h"
#include "cli/common.h"
#include "cli/json_out.h"
#include "cli/run_output.h"
#include "config/backup_excludes.h"
#include "remember/remember.h"
#include "words/say.h"

namespace kelvo::cli {

namespace {

// What the command line said, before the settings are mixed in. The defaults here stand for
// options not given.
struct MirrorArgs {
  std::vector<std::string> excludes;
  bool noDefaultExcludes = false;
  bool excludeJunk = false;
  bool verify = false;
  bool deleteStale = false;
  bool dryRun = false;
  bool asJson = false;
  bool history = false;  // --history and --no-history override the settings' choice
  bool noHistory = false;
  std::string src, dst;
};

// The relative paths of the steps that `pick` selects, in the order of the tree.
template <typename Pick>
std::vector<std::string> stepsWhere(const backup::Plan& p, Pick pick) {
  std::vector<std::string> out;
  for (const backup::Step& s : p.Steps) {
    // Makes a string of its own from each path, so the lists do not depend on the plan's storage.
    if (pick(s)) out.emplace_back(s.rel);
  }
  return out;
}

// Paths sorted by what a run would do to them. The lists overlap: an entry can stand in `replace`
// and also in `copy` or `folders`.
struct PlanLists {
  std::vector<std::string> copy, replace, remove, folders;
};

// `replace` holds only entries whose kind changes, not every Replace step. `found` is compared
// with the type bits of the source's mode shifted down by 12: a regular file gives 8 (0100000 >>
// 12) and a folder 4. A file that meets a folder (8 against 4) is thus listed in both `copy` and
// `replace`, a file that meets an older file only in `copy`. A `found` of 0 never counts as a
// replacement.
PlanLists listsOf(const backup::Plan& p) {
  using backup::Action;
  using backup::Step;
  // The braces fill PlanLists by position, so these four calls must keep the order of its fields:
  // copy, replace, remove, folders.
  return {stepsWhere(p,
                     [](const Step& s) {
                       return s.action == Action::CopyNew || s.action == Action::Replace ||
                              s.action == Action::MakeLink;
                     }),
          stepsWhere(p,
                     [](const Step& s) {
                       // Another kind of entry makes way: a folder, a link or a file of another
                       // kind than the source's.
                       return (s.action == Action::Replace || s.action == Action::MakeDir) &&
                              s.found != 0 && s.found != ((s.mode & S_IFMT) >> 12);
                     }),
          stepsWhere(p, [](const Step& s) { return s.action == Action::Remove; }),
          stepsWhere(p, [](const Step& s) { return s.action == Action::MakeDir; })};
}

// Writes one object in pieces, each ending in ", " until the last, which closes it. A new field
// therefore belongs before "dry_run", with its own trailing comma.
void printPlanJson(const backup::Plan& p, const backup::Stats& st) {
  PlanLists l = listsOf(p);
  std::printf("{");
  // Pairs each key with a pointer, so the lists are not copied into the loop. The order here is
  // the order of the keys in the output.
  for (auto [key, list] : {std::pair{"copy", &l.copy}, std::pair{"replace", &l.replace},
                           std::pair{"remove", &l.remove}, std::pair{"folders", &l.folders}}) {
    std::printf("%s, ", json::names(key, *list).c_str());
  }
  // The casts make each argument fit %lld, whatever integer type the field has.
  std::printf(
      "\"new\": %lld, \"changed\": %lld, \"bytes\": %lld, \"removed\": %lld, "
      "\"remove_bytes\": %lld, \"failed\": %lld, ",
      static_cast<long long>(p.New), static_cast<long long>(p.Changed),
      static_cast<long long>(p.BytesToCopy), static_cast<long long>(st.Removed),
      static_cast<long long>(p.RemoveBytes), static_cast<long long>(st.Failed));
  std::printf("%s, ", json::texts("errors", words::sayAll(st.Errors)).c_str());
  std::puts("\"dry_run\": true}");
}

// Prints one line per step, grouped by kind rather than in tree order. An entry that changes kind
// shows up twice, for instance as "replace" and then as "copy". The totals, notes and errors come
// after the lists, where a long plan does not push them out of sight.
void printPlan(const backup::Plan& p, const backup::Stats& st) {
  PlanLists l = listsOf(p);
  for (const std::string& f : l.folders) std::printf("mkdir    %s\n", f.c_str());
  for (const std::string& f : l.replace) std::printf("replace  %s\n", f.c_str());
  for (const std::string& f : l.copy) std::printf("copy     %s\n", f.c_str());
  for (const std::string& f : l.remove) std::printf("remove   %s\n", f.c_str());
  // Links are added to the copied files here because the `copy` list above names them too.
  std::printf(
      "演练：将复制 %lld 个文件（%s，新增 %lld，变化 %lld），删除 %lld 项（%s），失败 %lld "
      "个；未做任何更改。\n",
      static_cast<long long>(st.Copied + st.Links), base::humanBytes(st.Bytes).c_str(),
      static_cast<long long>(p.New), static_cast<long long>(p.Changed),
      static_cast<long long>(st.Removed), base::humanBytes(p.RemoveBytes).c_str(),
      static_cast<long long>(st.Failed));
  for (const std::string& n : words::sayAll(st.Notes)) std::printf("%s\n", n.c_str());
  for (const std::string& e : words::sayAll(st.Errors)) std::printf("  %s\n", e.c_str());
}

// The window's exclusions (what the junk rules find, the settings' patterns, the home folder's
// hidden folders and the tools' caches in it) unless turned off, then the command line's own.
void setExcludes(backup::Options& o, const MirrorArgs& a, const config::Config& cfg) {
  bool defaults = !a.noDefaultExcludes;
  // --exclude-junk matters only next to --no-default-excludes: it brings the junk rules back,
  // while the hidden folders and the caches stay off.
  config::ExcludeChoice choice{
      .junk = defaults || a.excludeJunk, .topHidden = defaults, .caches = defaults};
  // The settings' patterns count as defaults too, so with --no-default-excludes an empty text is
  // passed in their place.
  config::BackupExcludes ex =
      config::backupExcludes(cfg, a.src, defaults ? config::excludeText(cfg) : "", choice);
  // Takes over the patterns first and then appends those of --exclude; the other way round the
  // assignment would drop the user's own. Moving `patterns` leaves `ex.marked` intact for the line
  // after.
  o.Excludes = std::move(ex.patterns);
  o.Excludes.insert(o.Excludes.end(), a.excludes.begin(), a.excludes.end());
  o.MarkedExcludes = remember::Marked(ex.marked);
}

// Prints what a run would do and changes nothing.
int dryRun(const backup::Options& o, bool asJson) {
  backup::PlanResult r = backup::MakePlan(o);
  // A plan that fails ends like a run that fails, with the same messages and exit statuses,
  // cancelling included.
  if (r.err) return runStopped(r.err, "mirror");
  backup::Stats st = backup::PlannedStats(*r.plan);
  asJson ? printPlanJson(*r.plan, st) : printPlan(*r.plan, st);
  return exitStatus(st.Failed > 0 ? kExitPartial : kExitOk);
}

// Gathers everything into `o` before any work starts. `cancelOnSignals` comes ahead of both the
// plan and the run, so Ctrl-C can stop either one.
int runMirror(const MirrorArgs& a) {
  backup::Options o;
  o.Src = a.src;
  o.Dst = a.dst;
  config::Config cfg = config::Load();
  setExcludes(o, a, cfg);
  o.VerifyHash = a.verify;
  o.DeleteStale = a.deleteStale;
  // --history turns it on whatever the settings say, --no-history turns it off, and with neither
  // flag the settings decide. With cfg.History true and --no-history given, the result is false ||
  // (true && false), so false.
  o.History = a.history || (cfg.History && !a.noHistory);
  o.HistoryDays = cfg.HistoryDays;
  cancelOnSignals(o.Cancel);
  if (a.dryRun) return dryRun(o, a.asJson);
  return runBackup(o, a.asJson, "mirror");
}

}  // namespace

// The options keep references to the fields of `a` and are filled in when the command line is
// parsed, after this function has returned. The struct is therefore shared, and the returned
// runner, which holds a copy of the pointer, keeps it alive.
Runner mirrorCommand(CLI::App& sub) {
  auto a = std::make_shared<MirrorArgs>();
  // An option bound to a vector would otherwise go on taking words: in `--exclude '*.o' SRC DST`
  // it would swallow both folders. With allow_extra_args(false) each --exclude takes one pattern.
  sub.add_option("--exclude", a->excludes,
                 "also leave out entries matching PATTERN (* ? [..]; a pattern without \"/\"\n"
                 "matches a name at any depth); may be repeated")
      ->type_name("PATTERN")
      ->allow_extra_args(false);
  sub.add_flag("--no-default-excludes", a->noDefaultExcludes,
               "leave out only what --exclude (and --exclude-junk) name");
  sub.add_flag("--exclude-junk", a->excludeJunk,
               "leave out the junk names even with --no-default-excludes");
  sub.add_flag("--verify", a->verify, "confirm unchanged-looking files by their SHA-256 digests");
  sub.add_flag("--delete", a->deleteStale, "remove entries of DST that SRC no longer has");
  CLI::Option* history =
      sub.add_flag("--history", a->history,
                   "keep what the run replaces or removes in DST/.kelvo-history/ (the default\n"
                   "unless the settings' \"history\" turns it off)");
  // Giving both flags is a parse error, so `runMirror` never has to choose between them.
  sub.add_flag("--no-history", a->noHistory, "do not keep them")->excludes(history);
  sub.add_flag("--dry-run", a->dryRun,
               "list what a run would do (copy, replace, remove, create folders) and\n"
               "change nothing");
  addJsonFlag(sub, a->asJson,
              "print {\"copied\", \"skipped\", \"failed\", \"bytes\", \"removed\", \"links\",\n"
              "\"excluded\", \"kept\", \"kept_bytes\", \"pruned_runs\", \"pruned_bytes\",\n"
              "\"errors\", \"notes\"}");
  // SRC and DST have no dashes, which makes them positional: they are filled in the order they are
  // added here.
  sub.add_option("SRC", a->src, "the folder to back up")->type_name("")->required();
  sub.add_option("DST", a->dst, "the folder that becomes its mirror")->type_name("")->required();
  closeHelp(
      sub,
      "New and changed files are copied, unchanged ones (same size and modification time)\n"
      "skipped, links recreated. Nothing is written outside DST and SRC is never changed.\n"
      "It leaves out what the window leaves out: what the scan rules find (a rule with\n"
      "markers only where a marker stands beside the name), the backup exclusions of the\n"
      "settings file and, when SRC is the home folder, the hidden folders at its top and the\n"
      "tools' caches in it (see 'kelvo-cli caches').\n"
      "\n"
      "Progress goes to stderr when that is a terminal. Ctrl-C cancels; a second Ctrl-C ends\n"
      "it at once.",
      {{kExitOk, "done without failed entries"},
       {kExitPartial, "done with failed entries"},
       {kExitError, "refused or failed"},
       {kExitLocked, "another run is writing into DST (its DST/.kelvo-history/lock names it)"}});
  return [a] { return runMirror(*a); };
}

}  // namespace kelvo::cli
