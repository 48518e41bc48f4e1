#include <sys/stat.h>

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
    "                        [--dry-run] [--json] SRC DST\n"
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
    "  --dry-run          list what a run would do (copy, replace, remove, create folders)\n"
    "                     and change nothing\n"
    "  --json             print {\"copied\", \"skipped\", \"failed\", \"bytes\", \"removed\",\n"
    "                     \"errors\"}\n"
    "\n"
    "Progress goes to stderr when that is a terminal. Ctrl-C cancels (exit status 130). Exit\n"
    "status 0: done without failed entries; 2: done with failed entries; 1: refused or failed.\n";

void printList(const char* key, const std::vector<std::string>& items) {
  std::printf("\"%s\": [", key);
  for (size_t i = 0; i < items.size(); ++i) {
    std::printf("%s%s", i ? ", " : "", jsonString(items[i]).c_str());
  }
  std::printf("], ");
}

// The relative paths of the steps that `pick` selects, in the order of the tree.
template <typename Pick>
std::vector<std::string> stepsWhere(const backup::Plan& p, Pick pick) {
  std::vector<std::string> out;
  for (const backup::Step& s : p.Steps) {
    if (pick(s)) out.emplace_back(s.rel);
  }
  return out;
}

struct PlanLists {
  std::vector<std::string> copy, replace, remove, folders;
};

PlanLists listsOf(const backup::Plan& p) {
  using backup::Action;
  using backup::Step;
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

void printPlanJson(const backup::Plan& p, const backup::Stats& st) {
  PlanLists l = listsOf(p);
  std::printf("{");
  printList("copy", l.copy);
  printList("replace", l.replace);
  printList("remove", l.remove);
  printList("folders", l.folders);
  std::printf(
      "\"new\": %lld, \"changed\": %lld, \"bytes\": %lld, \"removed\": %lld, "
      "\"remove_bytes\": %lld, \"failed\": %lld, ",
      static_cast<long long>(p.New), static_cast<long long>(p.Changed),
      static_cast<long long>(p.BytesToCopy), static_cast<long long>(st.Removed),
      static_cast<long long>(p.RemoveBytes), static_cast<long long>(st.Failed));
  printList("errors", st.Errors);
  std::puts("\"dry_run\": true}");
}

void printPlan(const backup::Plan& p, const backup::Stats& st) {
  PlanLists l = listsOf(p);
  for (const std::string& f : l.folders) std::printf("mkdir    %s\n", f.c_str());
  for (const std::string& f : l.replace) std::printf("replace  %s\n", f.c_str());
  for (const std::string& f : l.copy) std::printf("copy     %s\n", f.c_str());
  for (const std::string& f : l.remove) std::printf("remove   %s\n", f.c_str());
  std::printf(
      "演练：将复制 %lld 个文件（%s，新增 %lld，变化 %lld），删除 %lld 项（%s），失败 %lld "
      "个；未做任何更改。\n",
      static_cast<long long>(st.Copied + st.Links), base::humanBytes(st.Bytes).c_str(),
      static_cast<long long>(p.New), static_cast<long long>(p.Changed),
      static_cast<long long>(st.Removed), base::humanBytes(p.RemoveBytes).c_str(),
      static_cast<long long>(st.Failed));
  for (const std::string& n : st.Notes) std::printf("%s\n", n.c_str());
  for (const std::string& e : st.Errors) std::printf("  %s\n", e.c_str());
}

// Prints what a run would do and changes nothing.
int dryRun(const backup::Options& o, bool asJson) {
  backup::PlanResult r = backup::MakePlan(o);
  if (base::isError(r.err, backup::ErrCancelled)) {
    std::fputs("备份已取消\n", stderr);
    return 130;
  }
  if (r.err) {
    std::fprintf(stderr, "kelvo-cli mirror: %s\n", r.err.message().c_str());
    return 1;
  }
  backup::Stats st = backup::PlannedStats(*r.plan);
  asJson ? printPlanJson(*r.plan, st) : printPlan(*r.plan, st);
  return st.Failed > 0 ? 2 : 0;
}

}  // namespace

int mirrorCommand(int argc, char** argv) {
  backup::Options o;
  bool asJson = false, junk = false, dry = false;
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
    } else if (a == "--dry-run") {
      dry = true;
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
  if (dry) return dryRun(o, asJson);
  backup::MirrorResult r = mirrorWithProgress(o);
  if (base::isError(r.err, backup::ErrCancelled)) {
    std::fputs("备份已取消\n", stderr);
    return 130;
  }
  if (r.err) {
    std::fprintf(stderr, "kelvo-cli mirror: %s\n", r.err.message().c_str());
    return 1;
  }
  printOutcome(r.stats, asJson);
  return r.stats.Failed > 0 ? 2 : 0;
}

}  // namespace kelvo::cli
