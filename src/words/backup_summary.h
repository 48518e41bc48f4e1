#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "backup/mirror.h"

// A backup or restore run in words: its progress, its outcome and its failures.
namespace kelvo::words {

// "备份完成：…", the one-line outcome of a completed run.
std::string summaryLine(const backup::Stats& st);

// The failures of a run that share a cause (the reason that ends their messages, as "权限不足").
struct FailureGroup {
  std::string cause;
  int64_t count = 0;
  std::vector<std::string> first;  // the first entries, in the order of the tree
};
// The failures grouped by cause, the largest group first (the earlier met of equal ones), each
// with its first `shown` entries.
std::vector<FailureGroup> groupFailures(const backup::Stats& st, size_t shown = 3);
// The groups as lines: "权限不足 12 项：", the entries indented below it, "  还有 N 条", and a last
// "另有 N 项失败未记录" where the run kept fewer failures than it met.
std::vector<std::string> failureLines(const backup::Stats& st, size_t shown = 3);
// "，预计剩余 2m5s" from the report's estimate; empty when unknown or longer than 100 days.
std::string remainingText(const backup::Progress& p);
// "1.5 GiB / 10.0 GiB（120/900 个文件，25.3 MiB/s，预计剩余 5m44s）" while copying;
// "正在比较源目录和目标目录…（已比较 N 项）" and "正在写入磁盘…" in the other phases.
std::string progressLine(const backup::Progress& p);
// The same for a restore: "正在恢复 1.5 GiB / 10.0 GiB（120/900 个文件，…）",
// "正在读取备份…（已读取 N 项）" and "正在写入磁盘…".
std::string restoreProgressLine(const backup::Progress& p);

}  // namespace kelvo::words
