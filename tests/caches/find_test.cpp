/*
 * Checks how the caches of a home folder are found, measured and marked as in use. The fixture
 * reads the same Table that Find and Locate are checked against and fills each row's place before
 * each test, so a row added to the table is covered without a change here. Find's results are then
 * matched to the rows by name and their sizes to a separate du measurement. The tests outside the
 * fixture build a small home of their own or need none.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>

#include "caches/caches.h"
#include "caches/internal.h"
#include "support/du.h"
#include "support/holder.h"
#include "support/tempdir.h"
#include "words/caches.h"
#include "words/say.h"

namespace kelvo::caches {
namespace {

using test::duBytes;
using test::Holder;
using test::TempDir;

// A home folder holding every row of the table, each with a few small files of its own sizes,
// a nested folder, a link and, in one row, a file with two names.
class CacheHome : public ::testing::Test {
 protected:
  void SetUp() override {
    // Scales the file lengths by row: 100 and 7 bytes in the first, 300 and 21 in the third.
    int k = 1;
    for (const Cache& c : Table()) {
      home.file(c.Place + "/a", std::string(100 * k, 'x'));
      home.file(c.Place + "/sub/deeper/b", std::string(7 * k, 'y'));
      home.link(c.Place + "/link", "a");
      ++k;
    }
    const std::string& first = Table().front().Place;
    // A hard link can only be made once sub exists, so it follows the loop. Counting names instead
    // of inodes would give this row three files and 100 bytes too many.
    ASSERT_EQ(::link((home / first + "/a").c_str(), (home / first + "/sub/a2").c_str()), 0);
  }

  TempDir home;
};

TEST_F(CacheHome, EveryRowIsFoundAndMeasuredAsDuDoes) {
  FindOutcome out = Find(home.path(), base::CancelToken());
  ASSERT_FALSE(out.Err) << words::say(out.Err);
  ASSERT_EQ(out.Caches.size(), Table().size());
  std::map<std::string, const Found*> byName;
  for (const Found& f : out.Caches) byName[f.Row.Name] = &f;
  for (const Cache& c : Table()) {
    // Must stop the test here: byName[...] below would insert a null pointer for a missing name
    // and then dereference it.
    ASSERT_TRUE(byName.count(c.Name)) << c.Name;
    const Found& f = *byName[c.Name];
    EXPECT_EQ(f.Path, home / c.Place);
    EXPECT_EQ(f.Size, duBytes(f.Path)) << c.Name;
    EXPECT_EQ(f.Files, 2) << c.Name;  // a file with two names counts once
    EXPECT_GT(f.Modified, 0) << c.Name;
  }
  for (size_t i = 1; i < out.Caches.size(); ++i) {
    EXPECT_GE(out.Caches[i - 1].Size, out.Caches[i].Size) << "largest first";
  }
}

TEST_F(CacheHome, NamesAreUniqueAndPlacesRelative) {
  std::map<std::string, int> names;
  for (const Cache& c : Table()) {
    EXPECT_EQ(++names[c.Name], 1) << c.Name;
    // The empty check comes first because front() and back() are undefined on an empty string.
    EXPECT_FALSE(c.Place.empty() || c.Place.front() == '/' || c.Place.back() == '/') << c.Place;
    for (const auto& [var, value] : c.Env) EXPECT_FALSE(var.empty()) << c.Name;
  }
}

TEST(LocateTest, OnlyFoldersThatAreNoLinks) {
  TempDir home, elsewhere;
  const Cache& npm = Table()[0];
  ASSERT_EQ(npm.Name, "npm");
  home.link(npm.Place, elsewhere.path());  // a link in the place itself is not followed
  home.file(".m2/repository");             // a file where the folder would be
  home.dir(".cargo/registry/src");
  std::vector<Found> found = Locate(home.path());
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].Row.Name, "cargo-src");
  EXPECT_TRUE(Locate("").empty());
  EXPECT_TRUE(Locate(home / "missing").empty());
}

TEST_F(CacheHome, ACacheHeldByAProcessIsInUse) {
  const Cache& byCwd = Table()[0];
  const Cache& byFile = Table()[2];
  Holder cwd(home / byCwd.Place + "/sub/deeper");
  Holder file(home.path(), home / byFile.Place + "/a");
  // Without this, a holder that failed to start would look like Find overlooking a process.
  ASSERT_TRUE(cwd.ok() && file.ok());
  FindOutcome out = Find(home.path(), base::CancelToken());
  for (const Found& f : out.Caches) {
#ifdef KELVO_PLATFORM_DARWIN
    EXPECT_EQ(f.Use, Use::Unknown) << f.Row.Name;
#else
    bool held = f.Row.Name == byCwd.Name || f.Row.Name == byFile.Name;
    EXPECT_EQ(f.Use, held ? Use::InUse : Use::Free) << f.Row.Name;
#endif
  }
}

TEST_F(CacheHome, ACancelledSurveyMeasuresNothing) {
  base::CancelToken token;
  token.cancel();
  FindOutcome out = Find(home.path(), token);
  EXPECT_TRUE(base::isError(out.Err, base::cancelledError()));
  // The rows are still listed after a cancel; just their sizes stay 0.
  ASSERT_EQ(out.Caches.size(), Table().size());
  for (const Found& f : out.Caches) EXPECT_EQ(f.Size, 0) << f.Row.Name;
}

TEST(LastUsedTextTest, DaysAgo) {
  // A fixed time keeps the results independent of the clock. Days are whole ones: 3 * 86400 + 5
  // seconds gives 3.
  const int64_t now = 1'800'000'000;
  struct Case {
    int64_t modified;
    const char* want;
  } cases[] = {
      {0, "最近使用：未知"},
      {now - 3600, "最近使用：今天"},
      {now + 3600, "最近使用：今天"},  // a clock set wrong
      {now - 86400, "最近使用：1 天前"},
      {now - 3 * 86400 - 5, "最近使用：3 天前"},
  };
  for (const Case& c : cases) EXPECT_EQ(words::lastUsed(c.modified, now), c.want) << c.modified;
}

}  // namespace
}  // namespace kelvo::caches
