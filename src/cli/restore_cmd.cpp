/*
 * Defines the options of the restore command and copies entries back out of a backup. `runRestore`
 * settles three things before it writes anything: which run --as-of means, which entries the
 * arguments stand for, and which original place may be written into. It then restores the entries
 * one by one, goes on after a failure but stops when cancelled, and derives the exit status from
 * the counts. With --json, stdout carries just the array of results; errors and progress go to
 * stderr.
 */
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backup/restore.h"
#include "base/path.h"
#include "cli/command.h"
#include "cli/common.h"
#include "cli/json_out.h"
#include "config/config.h"
#include "drives/drives.h"
#include "remember/origin.h"
#include "words/backup_summary.h"
#include "words/restore.h"
#include "words/say.h"

namespace kelvo::cli {

namespace {

struct RestoreArgs {
  std::string dst;
  std::vector<std::string> rels;
  std::string version;         // "" for the current backup
  std::string to;              // "" for where each entry came from
  std::string asOf;            // a date or run: the entries as they stood after that run
  bool confirmOrigin = false;  // the backup's recorded original place is the right one
  bool asJson = false;
};

// One entry's outcome as a JSON object.
std::string jsonItem(const std::string& rel, const backup::RestoreResult& r) {
  std::string item = "{" + json::name("path", rel) + ", ";
  // Links count as files here. An entry that failed outright gets no counts, but a cancelled one
  // does, since part of it may have been copied.
  std::string counts = "\"files\": " + std::to_string(r.stats.Copied + r.stats.Links) +
                       ", \"bytes\": " + std::to_string(r.stats.Bytes);
  // Cancelling arrives as an error too, so it has to be recognised before the general error case
  // below.
  if (base::isError(r.err, base::cancelledError()))
    return item + "\"cancelled\": true, " + counts + "}";
  if (r.err) return item + "\"error\": " + json::text(words::say(r.err)) + "}";
  return item + json::name("restored", r.RestoredTo) + ", " + counts + "}";
}

// Puts one object on each line, with the comma before every item but the first, so none trails at
// the end. No items give "[]" on a single line.
void printJson(const std::vector<std::string>& items) {
  std::fputs("[", stdout);
  for (size_t i = 0; i < items.size(); ++i) {
    std::printf("%s\n  %s", i ? "," : "", items[i].c_str());
  }
  std::fputs(items.empty() ? "]\n" : "\n]\n", stdout);
}

// Compares the cleaned path, so other spellings that clean to "." also mean the whole backup.
bool wholeBackup(const std::string& rel) {
  return base::path::clean(rel) == ".";
}

// "." stands for the whole backup: each entry at its top, as the version or the date holds them;
// at a drive's top not the drive's own folders (its Trash, lost+found), which no backup wrote.
std::expected<std::vector<std::string>, base::Error> topEntries(const RestoreArgs& a,
                                                                const std::string& run) {
  std::vector<std::string> top;
  // A run picked by --as-of decides first; otherwise `a.version` does, where "" means the current
  // backup.
  if (!run.empty()) {
    auto listed = backup::ListAsOf(a.dst, run);
    if (!listed) return std::unexpected(listed.error());
    for (const backup::AsOfEntry& e : *listed) top.push_back(e.Entry.Rel);
  } else {
    auto listed = backup::ListEntries(a.dst, a.version);
    if (!listed) return std::unexpected(listed.error());
    for (const backup::VersionEntry& e : *listed) top.push_back(e.Rel);
  }
  const bool driveTop = backup::AtDriveTop(a.dst);
  // The listings may reach below the top, so paths with a slash are dropped: "docs" stays and
  // "docs/a.txt" goes, since restoring the folder covers it.
  std::erase_if(top, [&](const std::string& rel) {
    return rel.find('/') != std::string::npos || (driveTop && backup::IsDriveOwnName(rel));
  });
  return top;
}

// The entries the command restores, "." expanded.
std::expected<std::vector<std::string>, base::Error> entriesToRestore(const RestoreArgs& a,
                                                                      const std::string& run) {
  // Keeps the order of the arguments and puts the top entries where "." stood. Duplicates are
  // kept: "docs ." yields "docs" twice if it is at the top.
  std::vector<std::string> rels;
  for (const std::string& rel : a.rels) {
    if (!wholeBackup(rel)) {
      rels.push_back(rel);
      continue;
    }
    auto top = topEntries(a, run);
    if (!top) return std::unexpected(top.error());
    // An empty backup is an error here; otherwise the loop over entries would do nothing and the
    // command would report success.
    if (top->empty()) return std::unexpected(base::Error::make("备份中没有任何项：" + a.dst));
    rels.insert(rels.end(), top->begin(), top->end());
  }
  return rels;
}

// The original place the restore may write into: the one the backup records, where this machine
// knows it for that backup or the user confirms it now (kept in the settings, asked no more);
// "" where the backup records none (the restore then says so for each entry); nullopt after
// saying why not.
std::optional<std::string> knownOrigin(const RestoreArgs& a) {
  auto dst = base::path::abs(a.dst);
  // A path that cannot be made absolute counts as having no recorded origin. The return on the
  // next line then also guards each later use of *dst.
  std::string origin = dst ? backup::OriginOf(*dst) : "";
  if (origin.empty()) return "";
  config::Config cfg = config::Load();
  const std::vector<drives::Drive> list = drives::List();
  if (remember::OriginKnown(cfg, *dst, origin, list)) return origin;
  // Without the flag nothing is written: the message shows the recorded place, so that the user
  // can judge it before confirming.
  if (!a.confirmOrigin) {
    std::fprintf(stderr,
                 "kelvo-cli restore: 备份记录的原位置是 %s，但本机没有记住这个备份来自那里。"
                 "确认无误后，加上 --confirm-origin 再运行一次（只需确认一次）；"
                 "或用 --to 选择恢复到哪个文件夹。\n",
                 origin.c_str());
    return std::nullopt;
  }
  // Has to come before Save: a settings file that could not be read is first put aside under
  // another name, so that saving does not overwrite it.
  if (std::string kept = config::SetAsideUnusable(); !kept.empty()) {
    std::fprintf(stderr, "设置文件无法读取，已改用默认设置；原文件已保留为 %s\n", kept.c_str());
  }
  remember::ConfirmOrigin(cfg, *dst, origin, list);
  // A failed save is only a warning. The confirmation holds for this restore, and the next one
  // will ask again.
  if (base::Error err = cfg.Save()) {
    std::fprintf(stderr, "无法保存设置（下次仍需确认）：%s\n", words::say(err).c_str());
  }
  return origin;
}

// Returns early with kExitError when the run, the entries or the origin cannot be settled, so such
// a refusal comes before the first entry is restored.
int runRestore(const RestoreArgs& a) {
  backup::Options o;
  cancelOnSignals(o.Cancel);
  const bool live = stderrIsTerminal();
  if (live) o.Progress = progressReporter(words::restoreProgressLine);
  // Stays "" without --as-of, which `topEntries` takes as the sign to use the version instead.
  std::string run;
  if (!a.asOf.empty()) {
    auto picked = backup::RunAsOf(a.dst, a.asOf);
    if (!picked) {
      std::fprintf(stderr, "kelvo-cli restore: %s\n", words::say(picked.error()).c_str());
      return exitStatus(kExitError);
    }
    run = *picked;
  }
  auto rels = entriesToRestore(a, run);
  if (!rels) {
    std::fprintf(stderr, "kelvo-cli restore: %s\n", words::say(rels.error()).c_str());
    return exitStatus(kExitError);
  }
  // With --to the recorded origin is not looked up at all. "" and nullopt differ: "" lets the
  // restore go on without an origin, nullopt means that `knownOrigin` has already told the user
  // why it stops.
  std::optional<std::string> origin = a.to.empty() ? knownOrigin(a) : "";
  if (!origin) return exitStatus(kExitError);
  int restored = 0, failed = 0;
  bool cancelled = false;
  std::vector<std::string> items, notes;
  for (const std::string& rel : *rels) {
    backup::RestoreResult r =
        backup::Restore({a.dst, a.version, rel, a.to, run, *origin, words::restoredMark}, o);
    // Empties the progress line before the messages below are printed, so they do not run into it.
    if (live) progressLine("");
    // Recorded before the outcome is examined, so the entry that was cancelled or failed is in the
    // JSON as well. Entries after a cancelled one get no object.
    items.push_back(jsonItem(rel, r));
    if (base::isError(r.err, base::cancelledError())) {
      cancelled = true;
      break;
    }
    if (r.err) {
      ++failed;
      std::fprintf(stderr, "kelvo-cli restore: %s：%s\n", rel.c_str(), words::say(r.err).c_str());
    } else {
      ++restored;
      if (!a.asJson) std::printf("已恢复到 %s\n", r.RestoredTo.c_str());
    }
    // Several entries can give the same note; each text is kept once, in the order it first
    // appeared, and printed after the loop.
    for (std::string& n : words::sayAll(r.stats.Notes)) {
      if (std::find(notes.begin(), notes.end(), n) == notes.end()) notes.push_back(std::move(n));
    }
  }
  // Printed before the check for cancelling, so a script still gets the results up to that point.
  if (a.asJson) printJson(items);
  for (const std::string& n : notes) {
    if (!a.asJson) std::puts(n.c_str());
  }
  if (cancelled) {
    std::fputs("恢复已取消\n", stderr);
    return exitStatus(kExitSigint);
  }
  // Success needs zero failures. With 0 restored and 2 failed the status is kExitError, with 1 and
  // 1 it is kExitPartial.
  return exitStatus(failed == 0 ? kExitOk : restored == 0 ? kExitError : kExitPartial);
}

}  // namespace

// As the options write into `a` while parsing, after this function has returned, the returned
// runner shares ownership of it.
Runner restoreCommand(CLI::App& sub) {
  auto a = std::make_shared<RestoreArgs>();
  // Here --version names a version of the backup; the program's is `kelvo-cli --version`.
  sub.set_version_flag("");
  sub.add_option("--version", a->version,
                 "restore from the history run RUN (a name that 'kelvo-cli history DST'\n"
                 "lists) instead of the current backup")
      ->type_name("RUN");
  auto* asOf = sub.add_option("--as-of", a->asOf,
                              "restore each REL as it stood after the run WHEN picks (a run name,\n"
                              "or a local date as 'kelvo-cli history --as-of' takes it): a folder\n"
                              "with every entry inside at the version it had then")
                   ->type_name("WHEN");
  // Both options choose a state of the backup, so only one may be given. The other is looked up by
  // name, which means --version must be added before this line.
  asOf->excludes("--version");
  auto* to = sub.add_option("--to", a->to,
                            "restore into the folder DIR instead of where each entry came from")
                 ->type_name("DIR");
  // Confirming an origin makes no sense with --to, where the origin is not used, so the two
  // exclude each other.
  sub.add_flag("--confirm-origin", a->confirmOrigin,
               "take the original place that the backup records as right, once: kept in\n"
               "the settings, later restores of this backup go there without it")
      ->excludes(to);
  addJsonFlag(sub, a->asJson,
              "print an array with {\"path\", \"restored\", \"files\", \"bytes\"} or\n"
              "{\"path\", \"error\"} for each REL, in order");
  // Positional order matters: the first word is the backup and all the following ones are entries,
  // so DST must be added before REL.
  sub.add_option("DST", a->dst, "the backup")->type_name("")->required();
  sub.add_option("REL", a->rels,
                 "entries of the backup (files or folders), as paths relative to its top")
      ->type_name("")
      ->required();
  closeHelp(
      sub,
      "Copies each REL back out of the backup: to the folder it was backed up from (which the\n"
      "backup records), or into DIR; REL \".\" stands for every entry at the backup's top.\n"
      "That folder is taken only where this machine knows it for the backup: the remembered\n"
      "backup's source, or a place once confirmed with --confirm-origin. What stands there\n"
      "already is never replaced: the restored copy then takes the name\n"
      "\"NAME（恢复 YYYY-MM-DD）.EXT\", the version's date before the extension.\n"
      "Contents, permission bits, modification times and links come back as they were kept;\n"
      "nothing half restored is ever left under a real name.\n"
      "\n"
      "Progress goes to stderr when that is a terminal. Ctrl-C cancels.",
      {{kExitOk, "every REL restored"},
       {kExitPartial, "some of them"},
       {kExitError, "none, or refused"}});
  return [a] { return runRestore(*a); };
}

}  // namespace kelvo::cli
