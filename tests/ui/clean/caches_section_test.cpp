/*
 * Drives the caches section as a user would, with the caches, the npm tool and the answers to its
 * questions all staged. afterScan() starts a background search, the rows found are ticked through
 * the model, and the clean button asks, works in the background and then searches again. busy() is
 * true during this work, so the tests wait for it to turn false before reading rows, files, log or
 * status. Test hooks queue the answers to questions, and an empty queue declines. Both the
 * widgets' texts and the files left on disk are checked.
 */
#include "ui/clean/caches_section.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <memory>

#include "support/fake_tool.h"
#include "support/holder.h"
#include "ui/ui_support.h"

namespace kelvo::ui {
namespace {

using test::exists;
using test::waitFor;

// A home folder with an npm cache (a fake npm on PATH cleans it), Go's read-only module cache
// (no go: it goes to the Trash) and Cargo's sources, held open by a running process.
class CachesSectionTest : public ::testing::Test {
 protected:
  // The order of these members matters: home refers into uiHome, bin is created inside home, and
  // path reads bin. They are destroyed in reverse, so the holder and the section go before the
  // environment and the folder they were set up in.
  test::UiHome uiHome;
  const test::TempDir& home = uiHome.home;
  std::string bin = home.dir("bin");
  test::ScopedEnv path{"PATH", bin.c_str()};
  std::unique_ptr<CachesSection> section;
  std::unique_ptr<test::Holder> holder;

  void SetUp() override {
    // The three contents shrink from 3000 to 2000 to 1000 bytes, which fixes the rows the tests
    // rely on: npm is 0, Go 1 and Cargo 2.
    home.file(".npm/_cacache/content-v2/x", std::string(3000, 'n'));
    // Written before the chmod calls below, because nothing can be created in a folder once it is
    // 0555 unless the tests run as root.
    home.file("go/pkg/mod/m@v1/go.mod", std::string(2000, 'g'));
    ::chmod((home / "go/pkg/mod/m@v1/go.mod").c_str(), 0444);
    ::chmod((home / "go/pkg/mod/m@v1").c_str(), 0555);
    ::chmod((home / "go/pkg/mod").c_str(), 0555);
    home.file(".cargo/registry/src/lib.rs", std::string(1000, 'c'));
    // The script removes what npm_config_cache points at, so it clears ~/.npm/_cacache only if
    // that variable reaches it naming ~/.npm. Its echo puts the arguments it was given into the
    // log, where a test looks for them.
    npm("echo \"npm $*\"\nrm -rf \"$npm_config_cache/_cacache\"");
    // A fatal failure in SetUp keeps the test body from running, so no test reaches section while
    // it is still null.
    holder = std::make_unique<test::Holder>(home / ".cargo/registry/src");
    ASSERT_TRUE(holder->ok());
    section = std::make_unique<CachesSection>(nullptr);
  }

  // Calling this again gives npm a new script; tests do so to make it fail or hang.
  void npm(const std::string& body) { test::fakeTool(bin, "npm", body); }
  QString cell(int row, int col) {
    return section->model()->data(section->model()->index(row, col), Qt::DisplayRole).toString();
  }
  void tick(int row) {
    section->model()->setData(section->model()->index(row, 0), Qt::Checked, Qt::CheckStateRole);
  }
  bool ticked(int row) {
    return section->model()->data(section->model()->index(row, 0), Qt::CheckStateRole).toInt() ==
           Qt::Checked;
  }
  // Drops the zero-width spaces from the label's text, which would otherwise break comparisons
  // with plain strings.
  QString status() { return section->statusLabel()->text().remove(QChar(0x200B)); }
  // The trailing slash shows that the home folder is recognised when written that way too. busy()
  // has to be true at once, or the wait would end before the search began. A failed ASSERT here
  // only leaves this helper; the calling test goes on.
  void findAndWait() {
    section->afterScan(home.path() + "/");
    ASSERT_TRUE(section->busy());
    ASSERT_TRUE(waitFor([&] { return !section->busy(); }));
  }
};

TEST_F(CachesSectionTest, ListedAfterAScanOfTheHomeFolderLargestFirst) {
  // In Warning mode a broken model rule is logged and does not fail the test.
  QAbstractItemModelTester tester(section->model(),
                                  QAbstractItemModelTester::FailureReportingMode::Warning);
  EXPECT_TRUE(status().startsWith("扫描主目录后，这里会列出"));
  section->afterScan(home / "go");  // another folder: nothing to list
  EXPECT_FALSE(section->busy());
  findAndWait();
  ASSERT_EQ(section->model()->rowCount(), 3);
  EXPECT_EQ(cell(0, CachesModel::Tool), "npm");
  EXPECT_EQ(cell(0, CachesModel::Place), "~/.npm/_cacache");
  EXPECT_EQ(cell(0, CachesModel::Files), "1");
  EXPECT_EQ(cell(0, CachesModel::Use), "最近使用：今天");
  EXPECT_EQ(cell(0, CachesModel::Method), "将运行 npm cache clean --force");
  EXPECT_EQ(cell(1, CachesModel::Tool), "Go");
  EXPECT_EQ(cell(1, CachesModel::Method), "移到废纸篓");
  EXPECT_EQ(cell(2, CachesModel::Tool), "Cargo");
  EXPECT_EQ(cell(2, CachesModel::Use), "正在使用 · 最近使用：今天");
  for (int row : {0, 1, 2}) EXPECT_FALSE(ticked(row)) << row;  // only what the user ticks
  EXPECT_TRUE(status().startsWith("全局缓存：3 个，共 ")) << status();
  EXPECT_TRUE(status().endsWith("勾选后点击「清理缓存」。")) << status();
  EXPECT_FALSE(section->cleanButton()->isEnabled());
  tick(0);
  tick(1);
  EXPECT_TRUE(section->cleanButton()->isEnabled());
  EXPECT_TRUE(section->cleanButton()->text().startsWith("清理缓存（2 项 / "))
      << section->cleanButton()->text();
}

// Beside the title, what the caches free together and the part ticked; each size read with its
// share of the whole.
TEST_F(CachesSectionTest, WhereTheSpaceGoesIsShownAndRead) {
  EXPECT_EQ(section->spaceLabel()->text(), "");
  findAndWait();
  ASSERT_EQ(section->found().size(), 3u);
  int64_t total = 0;
  // The total comes from what the section found, so the expected text doesn't depend on how sizes
  // are measured.
  for (const caches::Found& c : section->found()) total += c.Size;
  EXPECT_EQ(section->spaceLabel()->text(), "可释放 " + humanBytes(total) + "（3 项，已选 0 B）");
  tick(1);
  // Row 1 is compared with found()[1], so the table and found() must be in the same order.
  EXPECT_EQ(section->spaceLabel()->text(), "可释放 " + humanBytes(total) + "（3 项，已选 " +
                                               humanBytes(section->found()[1].Size) + "）");
  QAccessibleTableInterface* cells =
      QAccessible::queryAccessibleInterface(section->table())->tableInterface();
  ASSERT_NE(cells, nullptr);
  long percents = 0;
  for (int row = 0; row < 3; ++row) {
    QString read = cells->cellAt(row, CachesModel::Size)->text(QAccessible::Name);
    ASSERT_TRUE(read.startsWith(cell(row, CachesModel::Size) + "，占 ")) << read;
    ASSERT_TRUE(read.endsWith("%")) << read;
    // Takes what follows "占 " and drops the percent sign: "占 33%" gives 33.
    percents += read.section("占 ", 1).chopped(1).toLong();
  }
  // Whole percentages need not add up to 100: 50, 33.3 and 16.7 give 100 when rounded but 99 when
  // cut short.
  EXPECT_NEAR(percents, 100, 1);
}

// A tick stays until its work is done: the cache cleaned loses it, the one that failed keeps
// it, and one ticked during the clean keeps the user's tick; a new scan starts with none.
TEST_F(CachesSectionTest, TicksAreTheUsersOwnThroughAClean) {
  npm("exit 7");
  findAndWait();
  tick(0);  // npm, whose tool fails
  tick(1);  // Go, to the Trash
  ui::dialogs::testHooks().confirms.push_back(true);
  section->cleanButton()->click();
  ASSERT_TRUE(section->busy());
  // No events are processed between the click and this line, so the tick lands while the clean is
  // still under way. Waiting first would test a different case.
  tick(2);  // Cargo, ticked meanwhile
  ASSERT_TRUE(waitFor([&] { return !section->busy(); }));
  // Only Go's row is gone. Cargo moves up from row 2 to row 1, and its tick must move with it.
  ASSERT_EQ(section->model()->rowCount(), 2);
  EXPECT_EQ(cell(0, CachesModel::Tool), "npm");
  EXPECT_EQ(cell(1, CachesModel::Tool), "Cargo");
  EXPECT_TRUE(ticked(0));
  EXPECT_TRUE(ticked(1));
  EXPECT_EQ(section->selection().size(), 2u);

  findAndWait();  // the user's next scan of the home folder
  EXPECT_TRUE(section->selection().empty());
  EXPECT_FALSE(section->cleanButton()->isEnabled());
}

TEST_F(CachesSectionTest, CleansTheTickedOnesAfterAskingAndSaysWhatCameOfIt) {
  findAndWait();
  tick(0);
  tick(1);
  test::UiHome::reset();
  ui::dialogs::testHooks().confirms.push_back(true);
  section->cleanButton()->click();
  // The question is checked before any waiting, as it is asked within the click itself.
  ASSERT_EQ(test::UiHome::shown().size(), 1u);
  const QString asked = test::UiHome::shown()[0].text;
  EXPECT_EQ(test::UiHome::shown()[0].title, "确认清理缓存");
  EXPECT_TRUE(asked.contains("npm ~/.npm/_cacache：将运行 npm cache clean --force")) << asked;
  EXPECT_TRUE(asked.contains("Go ~/go/pkg/mod：移到废纸篓")) << asked;
  EXPECT_FALSE(asked.contains("Cargo")) << asked;
  ASSERT_TRUE(section->busy());
  ASSERT_TRUE(waitFor([&] { return !section->busy(); }));

  EXPECT_FALSE(exists(home / ".npm/_cacache"));
  EXPECT_FALSE(exists(home / "go/pkg/mod"));
  // The folder lands in the Trash under its last name, mod, with its read-only contents intact.
  EXPECT_TRUE(exists(home / ".local/share/Trash/files/mod/m@v1/go.mod"));
  EXPECT_TRUE(exists(home / ".cargo/registry/src/lib.rs"));
  const QString log = section->logView()->toPlainText();
  EXPECT_TRUE(log.contains("npm| npm cache clean --force")) << log;
  EXPECT_TRUE(log.contains("Go ~/go/pkg/mod：已移到废纸篓")) << log;
  EXPECT_TRUE(status().startsWith("已清理 2 个缓存，释放 ")) << status();
  // Both caches count as cleaned, but the space of the one in the Trash is only freed once that is
  // emptied, and the status has to say so.
  EXPECT_TRUE(status().contains("1 个移到了废纸篓，清空废纸篓后再释放")) << status();
  ASSERT_EQ(section->model()->rowCount(), 1);  // found again: what is left
  EXPECT_EQ(cell(0, CachesModel::Tool), "Cargo");
}

TEST_F(CachesSectionTest, DecliningChangesNothingAndAFailureIsSaid) {
  findAndWait();
  tick(0);
  tick(1);
  test::UiHome::reset();
  section->cleanButton()->click();  // no answer: declined
  EXPECT_FALSE(section->busy());
  EXPECT_TRUE(exists(home / ".npm/_cacache/content-v2/x"));

  // The message goes to stderr, so finding it in the log shows that this stream is captured as
  // well.
  npm("echo broken >&2\nexit 7");
  // The ticks survived the declined question, so Go has to be unticked for npm to run alone.
  section->model()->setData(section->model()->index(1, 0), Qt::Unchecked, Qt::CheckStateRole);
  ui::dialogs::testHooks().confirms.push_back(true);
  section->cleanButton()->click();
  ASSERT_TRUE(waitFor([&] { return !section->busy(); }));
  EXPECT_TRUE(exists(home / "go/pkg/mod/m@v1/go.mod"));
  const QString log = section->logView()->toPlainText();
  EXPECT_TRUE(log.contains("npm| broken")) << log;
  EXPECT_TRUE(log.contains("npm cache clean --force 失败（退出码 7）；缓存仍在原处")) << log;
  EXPECT_TRUE(status().startsWith("已清理 0 个缓存，1 个失败（见下方日志）")) << status();
}

TEST_F(CachesSectionTest, StoppingEndsTheToolAndWhatItLeftIsSaid) {
  npm("echo started\nsleep 30");
  findAndWait();
  tick(0);
  ui::dialogs::testHooks().confirms.push_back(true);
  section->cleanButton()->click();
  // Waiting for the tool's first output makes sure that it is running when stop is pressed;
  // otherwise the stop could come before it had started.
  ASSERT_TRUE(waitFor([&] { return section->logView()->toPlainText().contains("npm| started"); }));
  EXPECT_FALSE(section->stopButton()->isHidden());
  section->stopButton()->click();
  ASSERT_TRUE(waitFor([&] { return !section->busy(); }));
  EXPECT_TRUE(exists(home / ".npm/_cacache/content-v2/x"));
  EXPECT_TRUE(
      section->logView()->toPlainText().contains("已取消 npm cache clean --force；缓存仍在原处"))
      << section->logView()->toPlainText();
  EXPECT_TRUE(status().startsWith("已停止清理：0 个缓存已清理")) << status();
}

}  // namespace
}  // namespace kelvo::ui
