/*
 * Sets up the backup subcommand and carries it out: the runner that backupCommand returns shows
 * the status, stores a source and destination pair, or runs the stored backup. The three share no
 * state but the settings, which each loads for itself. A run may save them twice, once before
 * copying when the destination's drive has become known and once at the end with the outcome.
 * Failures and warnings go to stderr, which keeps them out of the JSON on stdout.
 */
#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "backup/lock.h"
#include "base/format.h"
#include "base/path.h"
#include "cli/command.h"
#include "cli/common.h"
#include "cli/json_out.h"
#include "cli/run_output.h"
#include "config/config.h"
#include "drives/drives.h"
#include "remember/last_run.h"
#include "remember/remember.h"
#include "words/last_run.h"
#include "words/say.h"

namespace kelvo::cli {

namespace {

// Left at its defaults, this means a run of the remembered backup with text output.
struct BackupArgs {
  bool asJson = false;
  bool status = false;
  std::vector<std::string> remember;  // SRC DST
};

// Returns the exit status as well, so that a caller can report and leave in one statement.
int fail(const std::string& message) {
  std::fprintf(stderr, "kelvo-cli backup: %s\n", message.c_str());
  return exitStatus(kExitError);
}

int rememberBackup(const std::string& src, const std::string& dst) {
  struct stat st {};
  if (::stat(src.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return fail("源目录不存在或不是文件夹：" + src);
  }
  auto srcAbs = base::path::abs(src), dstAbs = base::path::abs(dst);
  // When neither path can be made absolute, the source's error is the one told.
  if (!srcAbs || !dstAbs) return fail(words::say((srcAbs ? dstAbs.error() : srcAbs.error())));
  // Compared in absolute form, so that in /data the arguments "a" and "/data/a" count as the same
  // folder.
  if (*srcAbs == *dstAbs) return fail("源目录和目标目录不能相同。");
  // An unusable settings file is kept aside before this save can replace it.
  if (std::string kept = config::SetAsideUnusable(); !kept.empty()) {
    std::fprintf(stderr, "设置文件无法读取，已改用默认设置；原文件已保留为 %s\n", kept.c_str());
  }
  // The settings are loaded whole and saved whole, so that whatever Remember leaves alone survives
  // the save.
  config::Config cfg = config::Load();
  remember::Remember(cfg, *srcAbs, *dstAbs, drives::List(), std::time(nullptr));
  if (base::Error err = cfg.Save()) return fail(words::say(err));
  // Printed from the settings rather than the arguments, so the user sees what was really stored.
  std::printf("已记住备份：%s → %s", cfg.LastSrc.c_str(), cfg.LastDst.c_str());
  if (!cfg.LastDstUUID.empty()) {
    std::printf("（备份盘 %s，UUID %s）", cfg.LastDstLabel.c_str(), cfg.LastDstUUID.c_str());
  }
  std::puts("");
  return kExitOk;
}

// Settles the destination first, then runs, and records the outcome from a callback that is handed
// the run's result. An error from Prepare returns before the callback exists, so such an attempt
// leaves no record.
int runRemembered(bool asJson) {
  config::Config cfg = config::Load();
  // Prepare may change cfg; this copy is what shows whether it filled in the drive's UUID.
  const std::string uuidBefore = cfg.LastDstUUID;
  auto o = remember::Prepare(cfg, drives::List());
  if (!o) return fail(words::say(o.error()));
  // A failed save here is only a warning: the destination is already settled in o, so the backup
  // still goes ahead.
  if (cfg.LastDstUUID != uuidBefore) {
    // An older plain destination now known by its drive: kept for the next run.
    if (base::Error err = cfg.Save()) {
      std::fprintf(stderr, "无法保存设置：%s\n", words::say(err).c_str());
    }
  }
  // With JSON asked for, this line is left out so that it does not mix with the object on stdout.
  if (!asJson) std::printf("备份开始：%s → %s\n", o->Src.c_str(), o->Dst.c_str());
  cancelOnSignals(o->Cancel);
  return runBackup(*o, asJson, "backup", [](const backup::MirrorResult& r) {
    // Another run writing there now is that run's to record.
    if (base::isError(r.err, backup::ErrLocked)) return;
    // Loaded again instead of reusing cfg: a run can take long, and saving the copy from its start
    // would undo settings changed meanwhile.
    config::Config now = config::Load();
    // Failed runs are recorded too, since r.err is passed along; only the locked case has returned
    // above.
    remember::RecordRun(now, r.stats, r.err, std::time(nullptr));
    if (base::Error err = now.Save()) {
      std::fprintf(stderr, "无法保存设置：%s\n", words::say(err).c_str());
    }
  });
}

// Where the remembered destination is now, and whether it can be written to now.
struct Whereabouts {
  std::string path;  // where it is now; where it was last seen while its drive is away
  bool connected = false;
};

// Any error from Locate is taken as "not connected" and its reason is dropped; the last known path
// stands in, so the status can still name a destination.
Whereabouts whereabouts(const config::Config& cfg) {
  std::expected<std::string, base::Error> at = remember::Locate(cfg, drives::List());
  if (at) return {*at, true};
  return {cfg.LastDst, false};
}

// An incomplete backup replaces only the source, destination and drive lines by a message; the
// schedule and the last run are printed either way.
void printStatusText(const config::Config& cfg, const Whereabouts& w, std::time_t now) {
  if (!remember::Complete(cfg)) {
    std::puts(words::say(remember::ErrIncomplete).c_str());
  } else {
    std::printf("源目录：%s\n", cfg.LastSrc.c_str());
    std::printf("目标位置：%s%s\n", w.path.c_str(), w.connected ? "" : "（未连接）");
    if (!cfg.LastDstUUID.empty()) {
      std::printf("备份盘：%s（UUID %s），%s\n", cfg.LastDstLabel.c_str(), cfg.LastDstUUID.c_str(),
                  w.connected ? "已连接" : "未连接");
    }
  }
  std::printf("自动备份：%s\n", words::scheduleName(cfg.AutoBackup));
  std::string last = words::lastRunText(cfg, now);
  // A time of 0 means no run is recorded, so no date is added; formatting it would show a day
  // around 1970.
  if (cfg.LastRunTime > 0) {
    last += "，" + base::localTime(static_cast<std::time_t>(cfg.LastRunTime), "%Y-%m-%d %H:%M:%S");
  }
  std::puts(last.c_str());
  // The verify line needs a complete backup and is left out when there is no text for it.
  std::string verified = remember::Complete(cfg) ? words::lastVerifyText(cfg, now) : "";
  if (!verified.empty()) {
    verified +=
        "，" + base::localTime(static_cast<std::time_t>(cfg.LastVerifyTime), "%Y-%m-%d %H:%M:%S");
    std::puts(verified.c_str());
  }
}

// Every key is printed whatever is known, with null for a missing value, so that a reader can rely
// on a fixed set of keys. "connected" is the exception: it is false, not null, when nothing is
// remembered.
void printStatusJson(const config::Config& cfg, const Whereabouts& w) {
  const bool known = remember::Complete(cfg);
  // json::name yields the whole member, key included, so the null case has to write the key
  // itself.
  auto nameOrNull = [](const char* key, bool has, const std::string& v) {
    return has ? json::name(key, v) : "\"" + std::string(key) + "\": null";
  };
  std::string drive = "null";
  if (known && !cfg.LastDstUUID.empty()) {
    drive = "{" + json::name("label", cfg.LastDstLabel) +
            ", \"uuid\": " + json::text(cfg.LastDstUUID) + ", " +
            json::name("folder", cfg.LastDstFolder) + "}";
  }
  std::string lastRun = "null";
  // Unlike last_verify below, this does not depend on known: with an incomplete backup and both
  // times above 0, last_run is an object while last_verify is null.
  if (cfg.LastRunTime > 0) {
    lastRun = base::format("{\"time\": %lld, \"outcome\": %s, \"failed\": %lld}",
                           static_cast<long long>(cfg.LastRunTime),
                           json::text(config::outcomeKey(cfg.LastRunOutcome)).c_str(),
                           static_cast<long long>(cfg.LastRunFailed));
  }
  std::string success = cfg.LastSuccess > 0 ? std::to_string(cfg.LastSuccess) : "null";
  std::string lastVerify = "null";
  if (known && cfg.LastVerifyTime > 0) {
    lastVerify = base::format("{\"time\": %lld, \"problems\": %lld}",
                              static_cast<long long>(cfg.LastVerifyTime),
                              static_cast<long long>(cfg.LastVerifyProblems));
  }
  std::printf(
      "{\"remembered\": %s, %s, %s, \"drive\": %s, \"connected\": %s, \"schedule\": %s, "
      "\"last_run\": %s, \"last_success\": %s, \"last_verify\": %s}\n",
      known ? "true" : "false", nameOrNull("source", known, cfg.LastSrc).c_str(),
      nameOrNull("destination", known, w.path).c_str(), drive.c_str(),
      known && w.connected ? "true" : "false",
      json::text(config::scheduleKey(cfg.AutoBackup)).c_str(), lastRun.c_str(), success.c_str(),
      lastVerify.c_str());
}

int printStatus(bool asJson) {
  config::Config cfg = config::Load();
  // Drives are looked up only for a complete backup; otherwise the path stays empty and connected
  // false.
  Whereabouts w = remember::Complete(cfg) ? whereabouts(cfg) : Whereabouts{};
  asJson ? printStatusJson(cfg, w) : printStatusText(cfg, w, std::time(nullptr));
  // Success even when nothing is remembered or the drive is away: a script has to read the output,
  // not the exit status.
  return kExitOk;
}

}  // namespace

Runner backupCommand(CLI::App& sub) {
  // Shared because the options write into these fields when the command line is parsed, after this
  // function has returned; the runner's copy of the pointer keeps them alive until it is called.
  auto a = std::make_shared<BackupArgs>();
  sub.add_option("--remember", a->remember,
                 "make SRC -> DST the remembered backup (the drive's UUID is recorded when DST\n"
                 "lies on a drive); the options stay as they are")
      ->type_name("SRC DST")
      ->expected(2);
  // Has to come after --remember is added, as get_option throws for a name it does not know.
  sub.add_flag("--status", a->status,
               "say what the remembered backup is, whether its drive is connected, when it\n"
               "runs by itself, how its last run went and what its last verify found;\n"
               "run nothing")
      ->excludes(sub.get_option("--remember"));
  addJsonFlag(sub, a->asJson,
              "print the outcome as one JSON object, as mirror --json does; with --status,\n"
              "the status as one JSON object");
  closeHelp(
      sub,
      "Runs the remembered backup: the one remembered in the window (记住此备份), or the one\n"
      "--remember defined, with its exclusions and options. What it replaces and removes is\n"
      "kept in the destination's history. A destination on a drive is found by the drive's\n"
      "UUID wherever the drive is mounted, so that cron or a systemd timer can run it. How the\n"
      "run ended is kept in the settings, where the window and --status read it. Ctrl-C\n"
      "cancels.",
      {{kExitOk, "done without failed entries"},
       {kExitPartial, "done with failed entries"},
       {kExitError,
        "nothing remembered, the drive not connected (备份盘未连接), refused or failed"},
       {kExitLocked, "another run is writing into the destination"}});
  return [a] {
    if (a->status) return printStatus(a->asJson);
    // expected(2) makes the parser refuse any other number of values, so a list that is not empty
    // has both elements.
    if (!a->remember.empty()) return rememberBackup(a->remember[0], a->remember[1]);
    return runRemembered(a->asJson);
  };
}

}  // namespace kelvo::cli
