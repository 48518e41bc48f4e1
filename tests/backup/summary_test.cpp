#include <gtest/gtest.h>

#include "backup/meter.h"
#include "backup/mirror.h"

namespace kelvo::backup {
namespace {

TEST(SummaryTest, ProgressLineInEachPhase) {
  Progress p;
  p.Current = "x";
  p.FilesDone = 120;
  p.FilesTotal = 900;
  p.BytesDone = 1610612736;
  p.BytesTotal = 10737418240;
  p.Speed = 25.3 * 1024 * 1024;
  p.Remaining = 344;
  EXPECT_EQ(progressLine(p), "1.5 GiB / 10.0 GiB（120/900 个文件，25.3 MiB/s，预计剩余 5m44s）");
  EXPECT_EQ(restoreProgressLine(p),
            "正在恢复 1.5 GiB / 10.0 GiB（120/900 个文件，25.3 MiB/s，预计剩余 5m44s）");
  p.Phase = Phase::Comparing;
  p.FilesDone = 4096;
  EXPECT_EQ(progressLine(p), "正在比较源目录和目标目录…（已比较 4096 项）");
  EXPECT_EQ(restoreProgressLine(p), "正在读取备份…（已读取 4096 项）");
  p.Phase = Phase::Flushing;
  EXPECT_EQ(progressLine(p), "正在写入磁盘…");
  EXPECT_EQ(restoreProgressLine(p), "正在写入磁盘…");
  struct Case {
    int64_t remaining;
    const char* want;
  } cases[] = {
      {0, "，预计剩余 0s"},
      {45, "，预计剩余 45s"},
      {-1, ""},                  // not known yet
      {100LL * 86400 + 10, ""},  // too long to be an estimate anyone can use
  };
  for (const Case& c : cases) {
    Progress q;
    q.Remaining = c.remaining;
    EXPECT_EQ(remainingText(q), c.want) << c.remaining;
  }
}

TEST(SummaryTest, SummaryLineSaysLinksRemovalsHistoryAndExclusionsWhenThereWereAny) {
  Stats st;
  st.Copied = 3;
  st.Skipped = 4;
  st.Failed = 1;
  st.Bytes = 2048;
  EXPECT_EQ(summaryLine(st),
            "备份完成：复制 3 个文件（2.0 KiB），跳过 4 个未变化的文件，失败 1 个。");
  st.Links = 2;
  st.Removed = 5;
  st.Excluded = 7;
  EXPECT_EQ(summaryLine(st),
            "备份完成：复制 3 个文件（2.0 KiB），新建 2 个链接，跳过 4 个未变化的文件，"
            "删除目标中 5 个源目录已不存在的项目，排除 7 项，失败 1 个。");
  st.Kept = 6;
  st.KeptBytes = 3072;
  EXPECT_EQ(summaryLine(st),
            "备份完成：复制 3 个文件（2.0 KiB），新建 2 个链接，跳过 4 个未变化的文件，"
            "删除目标中 5 个源目录已不存在的项目，6 项旧版本存入历史（3.0 KiB），排除 7 项，"
            "失败 1 个。");
}

// The time left comes from the cost of the work done: per byte moved and per file, in thread
// time, scaled back to the clock by how many threads worked side by side.
TEST(MeterTest, TimeLeftFromTheRatesSeenSoFar) {
  Plan plan;
  plan.FilesToAct = 10;
  plan.BytesToCopy = 1000;
  struct Case {
    int slots;
    int64_t clockNs;  // wall time when the report is made
    int64_t remaining;
    double fraction;
  } cases[] = {
      {1, 2'000'000'000, 18, 0.1},  // one thread: 2 s of work done, 18 s left
      {2, 1'000'000'000, 9, 0.1},   // two threads did those 2 s of work in 1 s
  };
  for (const Case& c : cases) {
    int64_t clock = 0;
    std::vector<Progress> seen;
    Options o;
    o.Progress = [&](const Progress& p) { seen.push_back(p); };
    Meter m(plan, o, c.slots, [&] { return clock; });
    m.mark(Phase::Copying);
    EXPECT_EQ(seen.back().Remaining, -1);  // nothing done, nothing known
    // One file of 100 bytes: 1 s moving its data, 1 s on the rest.
    m.inside(0, "f", 100, 1'000'000'000);
    m.after(0, 100, 2'000'000'000, 1'000'000'000);
    clock = c.clockNs;
    m.mark(Phase::Copying);
    EXPECT_EQ(seen.back().Remaining, c.remaining) << c.slots;
    EXPECT_NEAR(seen.back().Fraction, c.fraction, 1e-9) << c.slots;
    EXPECT_EQ(seen.back().BytesDone, 100);
  }
}

// A run of one large file shows how far its copy is, before any file has ended.
TEST(MeterTest, OneLargeFileShowsItsShare) {
  Plan plan;
  plan.FilesToAct = 1;
  plan.BytesToCopy = 1000;
  Progress last;
  Options o;
  o.Progress = [&](const Progress& p) { last = p; };
  int64_t clock = 0;
  Meter m(plan, o, 1, [&] { return clock; });
  clock = 1'000'000'000;
  m.inside(0, "big", 400, 500'000'000);
  EXPECT_NEAR(last.Fraction, 0.4, 1e-9);
  EXPECT_EQ(last.FilesDone, 0);
}

}  // namespace
}  // namespace kelvo::backup
