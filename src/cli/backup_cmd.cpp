#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/path.h"
#include "cli/command.h"
#include "cli/common.h"
#include "cli/run_output.h"
#include "config/config.h"
#include "drives/drives.h"
#include "remember/remember.h"

namespace kelvo::cli {

namespace {

struct BackupArgs {
  bool asJson = false;
  std::vector<std::string> remember;  // SRC DST
};

int fail(const std::string& message) {
  std::fprintf(stderr, "kelvo-cli backup: %s\n", message.c_str());
  return exitStatus(kExitError);
}

int rememberBackup(const std::string& src, const std::string& dst) {
  struct stat st {};
  if (::stat(src.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return fail("源目录不存在或不是文件夹: " + src);
  }
  auto srcAbs = base::path::abs(src), dstAbs = base::path::abs(dst);
  if (!srcAbs || !dstAbs) return fail((srcAbs ? dstAbs.error() : srcAbs.error()).message());
  if (*srcAbs == *dstAbs) return fail("源目录和目标目录不能相同。");
  // An unusable settings file is kept aside before this save can replace it.
  if (std::string kept = config::SetAsideUnusable(); !kept.empty()) {
    std::fprintf(stderr, "设置文件无法读取，已改用默认设置；原文件已保留为 %s\n", kept.c_str());
  }
  config::Config cfg = config::Load();
  cfg.LastSrc = *srcAbs;
  remember::SetDestination(cfg, *dstAbs, drives::List());
  if (base::Error err = cfg.Save()) return fail(err.message());
  std::printf("已记住备份：%s → %s", cfg.LastSrc.c_str(), cfg.LastDst.c_str());
  if (!cfg.LastDstUUID.empty()) {
    std::printf("（备份盘 %s，UUID %s）", cfg.LastDstLabel.c_str(), cfg.LastDstUUID.c_str());
  }
  std::puts("");
  return kExitOk;
}

int runRemembered(bool asJson) {
  config::Config cfg = config::Load();
  const std::string uuidBefore = cfg.LastDstUUID;
  auto o = remember::Prepare(cfg, drives::List());
  if (!o) return fail(o.error().message());
  if (cfg.LastDstUUID != uuidBefore) {
    // An older plain destination now known by its drive: kept for the next run.
    if (base::Error err = cfg.Save()) {
      std::fprintf(stderr, "无法保存设置：%s\n", err.message().c_str());
    }
  }
  if (!asJson) std::printf("备份开始：%s → %s\n", o->Src.c_str(), o->Dst.c_str());
  cancelOnSignals(o->Cancel);
  return runBackup(*o, asJson, "backup");
}

}  // namespace

Runner backupCommand(CLI::App& sub) {
  auto a = std::make_shared<BackupArgs>();
  sub.add_option("--remember", a->remember,
                 "make SRC -> DST the remembered backup (the drive's UUID is recorded when DST\n"
                 "lies on a drive); the options stay as they are")
      ->type_name("SRC DST")
      ->expected(2);
  sub.add_flag("--json", a->asJson, "print the outcome as one JSON object, as mirror --json does");
  sub.footer(
      "Runs the remembered backup: the one the window last started, or the one --remember\n"
      "defined, with its exclusions and options. What it replaces and removes is kept in the\n"
      "destination's history. A destination on a drive is found by the drive's UUID wherever\n"
      "the drive is mounted, so that cron or a systemd timer can run it.\n"
      "\n"
      "Ctrl-C cancels (exit status 130; 143 after SIGTERM). Exit status 0: done without failed\n"
      "entries; 2: done with failed entries; 1: nothing remembered, the drive not connected\n"
      "(备份盘未连接), refused or failed; 64: a usage error; 75: another run is writing into\n"
      "the destination.");
  return [a] {
    if (!a->remember.empty()) return rememberBackup(a->remember[0], a->remember[1]);
    return runRemembered(a->asJson);
  };
}

}  // namespace kelvo::cli
