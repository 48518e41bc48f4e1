#include <gtest/gtest.h>

#include "backup/mirror.h"

namespace kelvo::backup {
namespace {

TEST(SummaryTest, ProgressLineAndRemainingTime) {
  Progress p{"x", 120, 900, 1610612736, 10737418240, 25.3 * 1024 * 1024};
  EXPECT_EQ(progressLine(p), "1.5 GiB / 10.0 GiB（120/900 个文件，25.3 MiB/s，预计剩余 5m44s）");
  struct Case {
    int64_t done, total;
    double speed;
    const char* want;
  } cases[] = {
      {100, 100, 10, "，预计剩余 0s"},
      {0, 450, 10, "，预计剩余 45s"},
      {200, 100, 10, "，预计剩余 -10s"},  // more done than counted
      {0, 100, 0, ""},                    // no speed yet
      {0, 0, 10, ""},                     // nothing to do
      {0, INT64_MAX, 1e-3, ""},           // too long to show, and never an overflow
      {0, 100LL * 86400 + 10, 1, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(remainingText({"", 0, 0, c.done, c.total, c.speed}), c.want) << c.total;
  }
}

TEST(SummaryTest, SummaryLineSaysLinksRemovalsAndExclusionsWhenThereWereAny) {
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
}

}  // namespace
}  // namespace kelvo::backup
