#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/cancel.h"
#include "base/error.h"
#include "words/restore.h"
#include "words/say.h"
#include "words/table.h"

namespace kelvo::words {
namespace {

constexpr base::Area kAreas[] = {base::Area::Base,   base::Area::Trash, base::Area::Caches,
                                 base::Area::Config, base::Area::Junk,  base::Area::Remember,
                                 base::Area::Backup};

// Every kind of every area has words, and every placeholder in them is filled: no brace, no
// empty line reaches the user whatever the engine hands up.
TEST(KindsTest, EveryKindOfEveryAreaIsSaid) {
  const base::Error cause = base::errnoError(base::Op::Open, "/c", EACCES);
  const std::vector<std::string> fields = {"/f0", "/f1", "2", "3", "4", "5"};
  for (base::Area area : kAreas) {
    const int count = kindCount(area);
    for (int v = 0; v < count; ++v) {
      const base::Kind kind{area, v};
      ASSERT_NE(textOf(kind), nullptr) << int(area) << "/" << v;
      const std::string said = say(base::Error::wrap(kind, fields, cause));
      EXPECT_FALSE(said.empty()) << int(area) << "/" << v;
      EXPECT_EQ(said.find_first_of("{}"), std::string::npos) << said;
      // Full-width colons between the parts of a sentence ("HH:MM" is a format, not one).
      EXPECT_EQ(said.find(": "), std::string::npos) << said;
      EXPECT_FALSE(said.ends_with(':')) << said;
    }
  }
}

TEST(KindsTest, FieldsCauseAndErrnoFillTheirPlaces) {
  const base::Error cause = base::errnoError(base::Op::Read, "/a/b", EIO);
  struct Case {
    base::Error err;
    std::string want;
  } cases[] = {
      {base::Error::make(base::ErrorKind::NotRelative, {"/t", "/b"}),
       "无法得出 /t 相对于 /b 的路径"},
      {base::Error::make(base::ErrorKind::MountNotRemoved, {"/m"}, EXDEV),
       "/m 是另一个挂载点，未删除"},
      {base::Error::wrap(base::ErrorKind::Said, {"原样"}, cause), "原样"},
      {base::cancelledError(), "已取消"},
      {base::Error(), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(say(c.err), c.want);
  EXPECT_EQ(say(cause), "无法读取 /a/b：输入/输出错误（磁盘或连接可能有问题）");
}

// The first copy beside what stands there carries the date alone, the next ones their number.
TEST(KindsTest, RestoredCopiesAreMarkedWithTheDateAndTheirNumber) {
  EXPECT_EQ(restoredMark("2026-12-09", 1), "（恢复 2026-12-09）");
  EXPECT_EQ(restoredMark("2026-12-09", 2), "（恢复 2026-12-09 2）");
  EXPECT_EQ(restoredMark("2026-12-09", 12), "（恢复 2026-12-09 12）");
}

}  // namespace
}  // namespace kelvo::words
