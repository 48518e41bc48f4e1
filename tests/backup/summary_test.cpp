#include <gtest/gtest.h>

#include <cerrno>

#include "backup/meter.h"
#include "backup/mirror.h"
#include "base/error.h"
#include "words/backup_summary.h"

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
  EXPECT_EQ(words::progressLine(p),
            "1.5 GiB / 10.0 GiB（120/900 个文件，25.3 MiB/s，预计剩余 5m44s）");
  EXPECT_EQ(words::restoreProgressLine(p),
            "正在恢复 1.5 GiB / 10.0 GiB（120/900 个文件，25.3 MiB/s，预计剩余 5m44s）");
  p.Phase = Phase::Comparing;
  p.FilesDone = 4096;
  EXPECT_EQ(words::progressLine(p), "正在比较源目录和目标目录…（已比较 4096 项）");
  EXPECT_EQ(words::restoreProgressLine(p), "正在读取备份…（已读取 4096 项）");
  p.Phase = Phase::Flushing;
  EXPECT_EQ(words::progressLine(p), "正在写入磁盘…");
  EXPECT_EQ(words::restoreProgressLine(p), "正在写入磁盘…");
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
    EXPECT_EQ(words::remainingText(q), c.want) << c.remaining;
  }
}

TEST(SummaryTest, SummaryLineSaysLinksRemovalsHistoryAndExclusionsWhenThereWereAny) {
  Stats st;
  st.Copied = 3;
  st.Skipped = 4;
  st.Failed = 1;
  st.Bytes = 2048;
  EXPECT_EQ(words::summaryLine(st),
            "备份完成：复制 3 个文件（2.0 KiB），跳过 4 个未变化的文件，失败 1 个。");
  st.Links = 2;
  st.Removed = 5;
  st.Excluded = 7;
  EXPECT_EQ(words::summaryLine(st),
            "备份完成：复制 3 个文件（2.0 KiB），新建 2 个链接，跳过 4 个未变化的文件，"
            "删除目标中 5 个源目录已不存在的项目，排除 7 项，失败 1 个。");
  st.Kept = 6;
  st.KeptBytes = 3072;
  EXPECT_EQ(words::summaryLine(st),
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
  } cases[] = {
      {1, 2'000'000'000, 18},  // one thread: 2 s of work done, 18 s left
      {2, 1'000'000'000, 9},   // two threads did those 2 s of work in 1 s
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
    // One file of ten, and 100 of 1000 bytes: a tenth of the work, whatever the time it took.
    EXPECT_NEAR(seen.back().Fraction, 0.1, 1e-3) << c.slots;
    EXPECT_EQ(seen.back().BytesDone, 100);
  }
}

// A run of one large file shows how far its copy is, before any file has ended.
TEST(MeterTest, OneLargeFileShowsItsShare) {
  Plan plan;
  plan.FilesToAct = 1;
  plan.BytesToCopy = 1000 << 20;
  Progress last;
  Options o;
  o.Progress = [&](const Progress& p) { last = p; };
  int64_t clock = 0;
  Meter m(plan, o, 1, [&] { return clock; });
  clock = 1'000'000'000;
  m.inside(0, "big", 400 << 20, 500'000'000);
  EXPECT_NEAR(last.Fraction, 0.4, 1e-3);
  EXPECT_EQ(last.FilesDone, 0);
}

// The share only grows, however the rates change: a slow file after fast ones, the moment a
// finished file's bytes are counted both in flight and done, the last report of a run.
TEST(MeterTest, TheShareNeverGoesBack) {
  Plan plan;
  plan.FilesToAct = 4;
  plan.BytesToCopy = 4 << 20;
  std::vector<double> shares;
  Options o;
  o.Progress = [&](const Progress& p) { shares.push_back(p.Fraction); };
  int64_t clock = 0;
  Meter m(plan, o, 2, [&] { return clock; });
  for (int i = 0; i < 4; ++i) {
    m.before("f");
    // The first files go fast, the last ones crawl (a drive whose cache has filled up).
    int64_t ns = i < 2 ? 1'000'000 : 5'000'000'000;
    clock += ns;
    m.inside(i % 2, "f", 1 << 20, ns);
    m.after(i % 2, 1 << 20, ns, ns);
    m.inside(i % 2, "f", 1 << 20, 0);  // a report that still holds the bytes in flight
    clock += 300'000'000;
    m.mark(Phase::Copying);
  }
  ASSERT_FALSE(shares.empty());
  for (size_t i = 1; i < shares.size(); ++i) EXPECT_GE(shares[i], shares[i - 1]) << i;
  EXPECT_NEAR(shares.back(), 1.0, 1e-9);
}

// Failures by cause, the largest group first, each with its first entries; what a run met but
// did not keep is still said.
TEST(FailureGroupsTest, ByCauseWithTheFirstEntriesAndTheRest) {
  Stats st;
  auto fail = [&](const std::string& rel, const base::Error& why) {
    st.Failures.push_back({rel, why});
    ++st.Failed;
  };
  using base::Error;
  fail("lost+found", Error::wrap(ErrorKind::ReadFolderFailed, {"/src/lost+found"},
                                 base::errnoError(base::Op::Open, "/src/lost+found", EACCES)));
  for (int i = 0; i < 5; ++i) {
    std::string rel = "d/f" + std::to_string(i);
    fail(rel, Error::wrap(ErrorKind::CopyFailed, {rel},
                          base::errnoError(base::Op::Open, "/dst/" + rel, EROFS)));
  }
  fail("x", Error::make(ErrorKind::DestinationChanged, {"x"}));
  // The reason, not the path after it.
  fail("y", Error::wrap(ErrorKind::CopyFailed, {"y"},
                        Error::make(ErrorKind::SourceChanged, {"/src/y"})));
  std::vector<words::FailureGroup> groups = words::groupFailures(st, 3);
  ASSERT_EQ(groups.size(), 4u);
  EXPECT_EQ(groups[0].cause, "只读文件系统");
  EXPECT_EQ(groups[0].count, 5);
  EXPECT_EQ(groups[0].first, (std::vector<std::string>{"d/f0", "d/f1", "d/f2"}));
  EXPECT_EQ(groups[1].cause, "权限不足");  // met before the other group of one
  EXPECT_EQ(groups[2].cause, "比较之后目标位置已有变化，未做更改");
  EXPECT_EQ(groups[3].cause, "源文件在复制过程中被修改");
  st.Failed += 4;  // failures beyond what the run kept
  EXPECT_EQ(words::failureLines(st, 3),
            (std::vector<std::string>{
                "只读文件系统 5 项：", "  d/f0", "  d/f1", "  d/f2", "  还有 2 条",
                "权限不足 1 项：", "  lost+found", "比较之后目标位置已有变化，未做更改 1 项：",
                "  x", "源文件在复制过程中被修改 1 项：", "  y", "另有 4 项失败未记录"}));
}

}  // namespace
}  // namespace kelvo::backup
