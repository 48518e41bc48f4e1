// After a move to the Trash: "彻底删除" for the items just moved, stopping a move, and what undo
// says when the items are no longer where they were put.
#include <gtest/gtest.h>

#include <QPushButton>
#include <filesystem>
#include <memory>

#include "ui/clean/clean_tab.h"
#include "ui/clean/trash_actions.h"
#include "ui/ui_support.h"

namespace kelvo::ui {
namespace {

using test::exists;
using test::waitFor;

// Drives a real clean tab over a temporary tree and a test home, and checks both the files on disk
// and the texts shown. Most tests start with moveRows(), which scans, ticks rows, confirms and
// waits, so that the tab then offers its purge and undo buttons for that move. The buttons work on
// after the click returns, so idle() has to come before a result is read. Dialogs are answered
// through testHooks(), which is filled before the click that asks. Two tests call moveAll() or
// moveOutcomeText() directly, where a run must be stopped at a known point or made up by hand.
class PurgeTest : public ::testing::Test {
 protected:
  // Declaration order matters: the test home exists before config::Load() runs, and the tab, built
  // later, is destroyed before the config, the tree and the home.
  test::UiHome home;
  test::TempDir tree;
  config::Config cfg = config::Load();
  std::unique_ptr<CleanTab> tab{newCleanTab(nullptr, cfg)};
  std::string trash = home.home / ".local/share/Trash";

  void SetUp() override {
    tree.file("a/node_modules/x", std::string(3000, 'x'));
    tree.file("b/__pycache__/y", std::string(100, 'y'));
    tree.file("c/.DS_Store", std::string(10, 'z'));
    tab->setRoot(tree.path());
  }
  // Drops zero-width spaces from a copy of the label's text, so that paths and sentences compare
  // as plain strings; the label itself is unchanged.
  QString status() { return tab->statusLabel()->text().remove(QChar(0x200B)); }
  // On a timeout the ASSERT leaves only this helper: the calling test is marked failed but runs
  // on.
  void idle() {
    ASSERT_TRUE(waitFor([&] { return !tab->moving() && !tab->busy(); }));
  }
  // Scans, ticks the rows of `rows` and moves them.
  void moveRows(std::initializer_list<int> rows) {
    tab->rescanButton()->click();
    idle();
    for (int row : rows) {
      tab->model()->setData(tab->model()->index(row, 0), Qt::Checked, Qt::CheckStateRole);
    }
    dialogs::testHooks().confirms = {true};
    tab->cleanButton()->click();
    idle();
  }
};

TEST_F(PurgeTest, RemovesExactlyTheMovedItemsAfterAConfirmation) {
  // An item that was in the Trash before the move: the purge must leave it alone.
  home.home.file(".local/share/Trash/files/older/kept", "k");
  moveRows({0, 2});  // a/node_modules and c/.DS_Store, 2.9 KiB
  EXPECT_TRUE(status().startsWith(
      "已将 2 项移到废纸篓。清空废纸篓或点击「彻底删除」后才会释放磁盘空间。\n扫描完成"))
      << status().toStdString();
  QPushButton* purge = tab->trashActions()->purgeButton();
  // isHidden() tells the button's own state, while isVisible() would also depend on the tab being
  // on screen.
  ASSERT_FALSE(purge->isHidden());
  // 3000 + 10 bytes are 3010, and 3010 / 1024 is 2.94, shown as 2.9 KiB.
  EXPECT_EQ(purge->text(), "彻底删除（2 项 / 2.9 KiB）");

  // Forgets the dialogs of the move, so that the count below is the purge's alone.
  test::UiHome::shown().clear();
  dialogs::testHooks().confirms = {false};
  purge->click();
  ASSERT_EQ(test::UiHome::shown().size(), 1u);
  EXPECT_EQ(test::UiHome::shown()[0].title, "确认彻底删除");
  EXPECT_EQ(test::UiHome::shown()[0].text,
            "将从废纸篓中彻底删除刚移入的 2 项（共 2.9 KiB）。\n\n删除后无法恢复，确定继续吗？");
  EXPECT_TRUE(exists(trash + "/files/node_modules/x"));

  dialogs::testHooks().confirms = {true};
  purge->click();
  idle();
  EXPECT_FALSE(exists(trash + "/files/node_modules"));
  EXPECT_FALSE(exists(trash + "/files/.DS_Store"));
  // The record under info/ has to go with the item under files/.
  EXPECT_FALSE(exists(trash + "/info/node_modules.trashinfo"));
  EXPECT_FALSE(exists(trash + "/info/.DS_Store.trashinfo"));
  EXPECT_TRUE(exists(trash + "/files/older/kept"));
  EXPECT_TRUE(exists(tree / "b/__pycache__/y"));
  EXPECT_TRUE(status().startsWith("已彻底删除 2 项，释放了 ")) << status().toStdString();
  EXPECT_TRUE(purge->isHidden());
  EXPECT_TRUE(tab->undoButton()->isHidden());
}

TEST_F(PurgeTest, AnItemAlreadyGoneIsSaidSoAndTheRestIsRemoved) {
  moveRows({0, 1});
  // Only the item goes; its .trashinfo record is left, so the purge meets a record without a file.
  std::filesystem::remove_all(trash + "/files/node_modules");  // emptied elsewhere
  dialogs::testHooks().confirms = {true};
  tab->trashActions()->purgeButton()->click();
  idle();
  EXPECT_FALSE(exists(trash + "/files/__pycache__"));
  EXPECT_TRUE(status().startsWith("已彻底删除 1 项，释放了 ")) << status().toStdString();
  EXPECT_TRUE(status().endsWith("1 项已不在废纸篓中。")) << status().toStdString();
}

TEST_F(PurgeTest, UndoSaysWhatIsNoLongerInTheTrashAndANameClashOnce) {
  moveRows({0, 1});  // a/node_modules, b/__pycache__
  std::filesystem::remove_all(trash + "/files/node_modules");
  // The folder was moved away, so a plain file can take its name; the undo must not replace it.
  tree.file("b/__pycache__", "made since");
  tab->undoButton()->click();
  idle();
  QString text = status();
  EXPECT_TRUE(text.startsWith(
      "已撤销：0 项已放回原处。1 项已不在废纸篓中。1 项无法放回（原位置已有同名项目：" +
      QString::fromStdString(tree / "b/__pycache__") + "），仍在废纸篓中。"))
      << text.toStdString();
  // The closing words stand once for the whole message, not once for each item.
  EXPECT_EQ(text.count("仍在废纸篓中"), 1);
  EXPECT_TRUE(exists(trash + "/files/__pycache__/y"));
  // The purge offer ends with the undo, even though b/__pycache__ is still in the Trash.
  EXPECT_TRUE(tab->trashActions()->purgeButton()->isHidden());
}

TEST_F(PurgeTest, AStoppedMoveLeavesTheRestWhereItWas) {
  base::CancelToken stop;
  std::vector<QString> lines;
  MoveRun run =
      moveAll({tree / "a/node_modules", tree / "b/__pycache__"}, stop, [&](const QString& line) {
        lines.push_back(line);
        stop.cancel();  // the user stops during the first item
      });
  EXPECT_TRUE(run.cancelled);
  // The item under way is still counted, as moved or as failed, and the second is never begun: 1
  // of 2.
  EXPECT_EQ(run.done + run.failed, 1);
  EXPECT_TRUE(exists(tree / "b/__pycache__/y"));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "正在移到废纸篓 1/2：" + QString::fromStdString(tree / "a/node_modules"));
  EXPECT_TRUE(moveOutcomeText(run).startsWith(
      QString("已停止：%1 项已移到废纸篓，其余未移动。").arg(run.done)));

  tab->rescanButton()->click();
  idle();
  // moveRows() would not do here: it waits until the move is over, and the stop button has to be
  // seen and clicked before that.
  tab->model()->setData(tab->model()->index(0, 0), Qt::Checked, Qt::CheckStateRole);
  dialogs::testHooks().confirms = {true};
  tab->cleanButton()->click();
  ASSERT_FALSE(tab->trashActions()->stopButton()->isHidden());  // while the move runs
  tab->trashActions()->stopButton()->click();
  idle();
  EXPECT_TRUE(tab->trashActions()->stopButton()->isHidden());
  // Stopped or done before the stop arrived: either way the outcome is told and the view is usable.
  EXPECT_FALSE(status().startsWith("正在移到废纸篓")) << status().toStdString();
  EXPECT_TRUE(tab->rescanButton()->isEnabled());
}

// The hint after a move follows where the items went: the home Trash empties with the desktop's
// "清空废纸篓", a drive's own Trash only with "彻底删除".
TEST_F(PurgeTest, TheSpaceHintFollowsWhereTheItemsWent) {
  std::string homeTrash = home.home / ".local/share/Trash/files/a";
  struct Case {
    std::string to;
    const char* hint;
  } cases[] = {{homeTrash, "清空废纸篓或点击「彻底删除」后才会释放磁盘空间。"},
               {"/media/u/USB/.Trash-0/files/a", "点击「彻底删除」才会释放该磁盘的空间。"}};
  // The runs are made up and nothing is moved: the hint has to follow from the target path alone.
  for (const Case& c : cases) {
    MoveRun run;
    run.done = 1;
    run.moved = {{"/somewhere/a", c.to}};
    EXPECT_TRUE(moveOutcomeText(run).endsWith(QString::fromUtf8(c.hint))) << moveOutcomeText(run);
  }
}

}  // namespace
}  // namespace kelvo::ui
