/*
 * Drives the cleaning tab from scan to Trash and back, over a small made-up tree and with staged
 * answers to its questions. A scan fills the model in the background, ticks are kept by path, and
 * a confirmed move ends with a scan of its own. So tests of a move wait until both moving() and
 * busy() are false. That follow-up scan keeps leftover ticks, the undo button and the outcome of
 * the move, while a scan the user starts clears them. Some tests call onFound(), onMeasured() or
 * onScanDone() directly, to reach states that a real scan passes through too quickly or can't
 * easily produce.
 */
#include "ui/clean/clean_tab.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QHeaderView>
#include <QImage>
#include <memory>

#include "base/cancel.h"
#include "base/locations.h"
#include "ui/ui_support.h"

namespace kelvo::ui {
namespace {

using test::exists;
using test::waitFor;

// The scanned tree is kept apart from the home folder, whose Trash receives the moved items, so a
// scan never comes across what was moved before. The tab is declared last and is therefore
// destroyed first, ahead of the configuration and the folders it was given.
class CleanTabTest : public ::testing::Test {
 protected:
  test::UiHome home;
  test::TempDir tree;
  config::Config cfg = config::Load();
  std::unique_ptr<CleanTab> tab{newCleanTab(nullptr, cfg)};

  void SetUp() override {
    // The sizes fix both the row order and the rounded texts: 3000 bytes are 2.9 KiB, all 3110 are
    // 3.0 KiB, and the first and third together, 3010, are again 2.9 KiB.
    tree.file("a/node_modules/x", std::string(3000, 'x'));
    tree.file("b/__pycache__/y", std::string(100, 'y'));
    tree.file("c/.DS_Store", std::string(10, 'z'));
    tab->setRoot(tree.path());
  }

  QString cell(int row, int col) {
    return tab->model()->data(tab->model()->index(row, col), Qt::DisplayRole).toString();
  }
  void tick(int row, bool on = true) {
    tab->model()->setData(tab->model()->index(row, 0), on ? Qt::Checked : Qt::Unchecked,
                          Qt::CheckStateRole);
  }
  // Presses the button, so this counts as the user's own scan, which clears ticks and undo and
  // restores the sort order. A failed ASSERT here leaves only the helper, not the test.
  void scanAndWait() {
    tab->rescanButton()->click();
    ASSERT_TRUE(waitFor([&] { return !tab->busy(); }));
  }
};

TEST_F(CleanTabTest, StartState) {
  EXPECT_TRUE(tab->statusLabel()->text().remove(QChar(0x200B)).startsWith("点击「扫描」开始。"));
  EXPECT_EQ(tab->sumLabel()->text(), "");
  EXPECT_FALSE(tab->cancelButton()->isEnabled());
  EXPECT_FALSE(tab->cleanButton()->isEnabled());
  EXPECT_TRUE(tab->rescanButton()->isEnabled());
  EXPECT_EQ(tab->model()->rowCount(), 0);
  EXPECT_EQ(tab->root(), tree.path());
}

TEST_F(CleanTabTest, ScanFillsTheTableLargestFirst) {
  // In Fatal mode a broken model rule aborts the whole test program, so the rows arriving during
  // the scan must be announced correctly.
  QAbstractItemModelTester tester(tab->model(),
                                  QAbstractItemModelTester::FailureReportingMode::Fatal);
  tab->rescanButton()->click();
  EXPECT_TRUE(tab->busy());
  EXPECT_FALSE(tab->rescanButton()->isEnabled());
  EXPECT_TRUE(tab->cancelButton()->isEnabled());
  tab->scan();  // a second press while scanning does nothing
  ASSERT_TRUE(waitFor([&] { return !tab->busy(); }));
  EXPECT_EQ(tab->statusLabel()->text().remove(QChar(0x200B)),
            "扫描完成：发现 3 项，共 3.0 KiB。勾选后点击「移到废纸篓」。");
  ASSERT_EQ(tab->model()->rowCount(), 3);
  EXPECT_EQ(cell(0, 1), QString::fromStdString(tree / "a/node_modules"));
  EXPECT_EQ(cell(0, 2), "node_modules");
  EXPECT_EQ(cell(0, 3), "2.9 KiB");
  EXPECT_EQ(cell(0, 4), "1");
  EXPECT_EQ(cell(2, 3), "10 B");
  EXPECT_FALSE(tab->cancelButton()->isEnabled());
  EXPECT_EQ(tab->sumLabel()->text(), "已选 0 项，共 0 B");
}

TEST_F(CleanTabTest, SelectionButtonsAndTotals) {
  scanAndWait();
  tick(1);
  EXPECT_EQ(tab->sumLabel()->text(), "已选 1 项，共 100 B");
  EXPECT_EQ(tab->cleanButton()->text(), "移到废纸篓（1 项 / 100 B）");
  EXPECT_TRUE(tab->cleanButton()->isEnabled());
  // Inverting leaves rows 0 and 2 ticked: 3000 + 10 = 3010 bytes, shown as 2.9 KiB.
  tab->invertButton()->click();
  EXPECT_EQ(tab->sumLabel()->text(), "已选 2 项，共 2.9 KiB");
  EXPECT_EQ(tab->model()->data(tab->model()->index(1, 0), Qt::CheckStateRole), Qt::Unchecked);
  tab->clearButton()->click();
  EXPECT_EQ(tab->sumLabel()->text(), "已选 0 项，共 0 B");
  EXPECT_FALSE(tab->cleanButton()->isEnabled());
  EXPECT_EQ(tab->cleanButton()->text(), "移到废纸篓");
  tab->selectAllButton()->click();
  EXPECT_EQ(tab->sumLabel()->text(), "已选 3 项，共 3.0 KiB");
}

TEST_F(CleanTabTest, MoveToTrashAfterConfirmationThenRescan) {
  scanAndWait();
  tick(0);
  tick(2);
  test::UiHome::shown().clear();
  // Assigning replaces the whole queue of answers, so nothing left from an earlier step can answer
  // this question.
  ui::dialogs::testHooks().confirms = {false};
  tab->cleanButton()->click();
  ASSERT_EQ(test::UiHome::shown().size(), 1u);
  EXPECT_EQ(test::UiHome::shown()[0].title, "确认清理");
  EXPECT_EQ(test::UiHome::shown()[0].text,
            "将把选中的 2 项（共 2.9 KiB）移到系统废纸篓。\n\n可以从废纸篓恢复，确定继续吗？");
  EXPECT_EQ(tab->selection().size(), 2u);  // declined: nothing changed
  EXPECT_TRUE(exists(tree / "a/node_modules"));

  ui::dialogs::testHooks().confirms = {true};
  tab->cleanButton()->click();
  EXPECT_FALSE(tab->cleanButton()->isEnabled());
  tick(1);  // ticking during the move does not allow a second one
  EXPECT_FALSE(tab->cleanButton()->isEnabled());
  // The scan that follows the move is part of the wait: the row count, the remaining tick and the
  // second line of the status come from it.
  ASSERT_TRUE(waitFor([&] { return !tab->moving() && !tab->busy(); }));
  std::string trash = home.home / ".local/share/Trash/files";
  EXPECT_TRUE(exists(trash + "/node_modules/x"));
  EXPECT_TRUE(exists(trash + "/.DS_Store"));
  EXPECT_FALSE(exists(tree / "a/node_modules"));
  ASSERT_EQ(tab->model()->rowCount(), 1);
  EXPECT_EQ(cell(0, 2), "__pycache__");
  // The rows moved lost their ticks with their work done; the one ticked meanwhile keeps its own.
  EXPECT_EQ(tab->selection(), (Selection{{tree / "b/__pycache__", true}}));
  EXPECT_EQ(tab->model()->data(tab->model()->index(0, 0), Qt::CheckStateRole), Qt::Checked);
  QString status = tab->statusLabel()->text().remove(QChar(0x200B));
  EXPECT_TRUE(status.startsWith(
      "已将 2 项移到废纸篓。清空废纸篓或点击「彻底删除」后才会释放磁盘空间。\n扫描完成：发现 1 项"))
      << status.toStdString();

  // The last one moved: nothing is left, which is not the same as nothing found.
  ui::dialogs::testHooks().confirms = {true};
  // No new tick is needed, because the one set on __pycache__ during the last move is still there.
  tab->cleanButton()->click();
  ASSERT_TRUE(waitFor([&] { return !tab->moving() && !tab->busy(); }));
  status = tab->statusLabel()->text().remove(QChar(0x200B));
  EXPECT_TRUE(status.endsWith("\n扫描完成：没有剩余的开发垃圾。")) << status.toStdString();
  // Now the user's own scan finds the same empty tree, and the wording changes from nothing left
  // to nothing found.
  scanAndWait();
  EXPECT_EQ(tab->statusLabel()->text().remove(QChar(0x200B)), "扫描完成：没有发现开发垃圾。");
}

TEST_F(CleanTabTest, UndoPutsTheLastMoveBackUntilTheNextScan) {
  scanAndWait();
  tick(0);
  tick(1);
  ui::dialogs::testHooks().confirms = {true};
  tab->cleanButton()->click();
  ASSERT_TRUE(waitFor([&] { return !tab->moving() && !tab->busy(); }));
  EXPECT_FALSE(exists(tree / "a/node_modules"));
  EXPECT_FALSE(tab->undoButton()->isHidden());  // the rescan after the move keeps it
  // A plain file now takes the name of the moved folder. Undo must leave it alone and report that
  // item, while still putting the other one back.
  tree.file("b/__pycache__", "made since");  // one place is taken again
  tab->undoButton()->click();
  ASSERT_TRUE(waitFor([&] { return !tab->moving() && !tab->busy(); }));
  EXPECT_EQ(test::readFile(tree / "a/node_modules/x"), std::string(3000, 'x'));
  EXPECT_TRUE(tab->undoButton()->isHidden());
  QString status = tab->statusLabel()->text().remove(QChar(0x200B));
  EXPECT_TRUE(status.startsWith("已撤销：1 项已放回原处。1 项无法放回（原位置已有同名项目"))
      << status.toStdString();
  // The rows are node_modules, back in its place, and .DS_Store, which never moved. The new plain
  // file called __pycache__ is not a find.
  EXPECT_EQ(tab->model()->rowCount(), 2);

  tick(0);
  tab->cleanButton()->click();  // confirms is empty: declined
  // Declining kept the tick, so the same button can ask again, this time with a yes waiting.
  ui::dialogs::testHooks().confirms = {true};
  tab->cleanButton()->click();
  ASSERT_TRUE(waitFor([&] { return !tab->moving() && !tab->busy(); }));
  EXPECT_FALSE(tab->undoButton()->isHidden());
  scanAndWait();  // the user's own scan ends it
  EXPECT_TRUE(tab->undoButton()->isHidden());
}

TEST_F(CleanTabTest, HeadersSortAndTheSelectionFollowsThePaths) {
  scanAndWait();
  tick(0);  // a/node_modules, the largest
  QHeaderView* header = tab->table()->horizontalHeader();
  // Descending by path reverses a, b, c, so the ticked a/node_modules goes from row 0 to row 2. A
  // tick kept by row number would now sit on .DS_Store.
  header->setSortIndicator(ResultsModel::Path, Qt::DescendingOrder);
  EXPECT_EQ(cell(0, 1), QString::fromStdString(tree / "c/.DS_Store"));
  EXPECT_EQ(tab->model()->data(tab->model()->index(2, 0), Qt::CheckStateRole), Qt::Checked);
  header->setSortIndicator(ResultsModel::Size, Qt::AscendingOrder);
  EXPECT_EQ(cell(0, 2), ".DS_Store");
  // By character code '.' comes before '_' and '_' before 'n', which gives .DS_Store, __pycache__,
  // node_modules.
  header->setSortIndicator(ResultsModel::Rule, Qt::AscendingOrder);
  EXPECT_EQ(cell(0, 2), ".DS_Store");
  EXPECT_EQ(cell(2, 2), "node_modules");
  EXPECT_EQ(tab->sumLabel()->text(), "已选 1 项，共 2.9 KiB");
  scanAndWait();  // a new scan: largest first again
  EXPECT_EQ(cell(0, 2), "node_modules");
  EXPECT_EQ(header->sortIndicatorSection(), ResultsModel::Size);
  EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
}

TEST_F(CleanTabTest, RowMenuOpensTheParentFolderAndCopiesThePath) {
  scanAndWait();
  QUrl opened;
  // Stands in for the desktop, so that no file manager starts. Returning true reports success;
  // false would make the tab show a message.
  tab->setUrlOpener([&](const QUrl& url) {
    opened = url;
    return true;
  });
  tab->openParentOf(0);
  EXPECT_EQ(opened, QUrl::fromLocalFile(QString::fromStdString(tree / "a")));
  tab->copyPathOf(1);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromStdString(tree / "b/__pycache__"));
  QString tip = tab->model()->data(tab->model()->index(0, 1), Qt::ToolTipRole).toString();
  EXPECT_TRUE(tip.startsWith("最近修改：")) << tip.toStdString();
}

TEST(ModifiedTextTest, DateAndDaysAgo) {
  const int64_t day = 86400;
  // Noon leaves room on both sides, so an hour's clock change between the two times can't alter
  // the number of days.
  const int64_t at = QDateTime(QDate(2026, 9, 1), QTime(12, 0)).toSecsSinceEpoch();
  EXPECT_EQ(modifiedText(at, at + 106 * day), "最近修改：2026-09-01（106 天前）");
  // Only whole days count: 3600 of 86400 seconds give 0. A current time before the change gives 0
  // as well, not -1.
  EXPECT_EQ(modifiedText(at, at + 3600), "最近修改：2026-09-01（0 天前）");
  EXPECT_EQ(modifiedText(at, at - day), "最近修改：2026-09-01（0 天前）");  // a clock behind
}

TEST_F(CleanTabTest, FailedMovesStayReadable) {
  scanAndWait();
  tick(0);
  tick(1);
  // Deleted behind the tab's back after the scan, so its ticked row names a path that no longer
  // exists and the move of that one item fails. The other item must still be moved.
  test::removeTree(tree / "b/__pycache__");
  ui::dialogs::testHooks().confirms = {true};
  tab->cleanButton()->click();
  ASSERT_TRUE(waitFor([&] { return !tab->moving() && !tab->busy(); }));
  QString status = tab->statusLabel()->text().remove(QChar(0x200B));
  EXPECT_TRUE(status.startsWith("已清理 1 项，1 项失败（无法移动 " +
                                QString::fromStdString(tree / "b/__pycache__")))
      << status.toStdString();
}

// A row whose move failed is still there after the rescan, and still ticked: its work is not
// done. The user's own scan starts with nothing ticked.
TEST_F(CleanTabTest, ARowWhoseMoveFailedStaysTicked) {
  scanAndWait();
  tick(0);
  {
    // With a plain file as the data folder, no Trash can be created below it, so the move fails
    // while the item stays where it was. The inner block ends the changed setting before the
    // checks and the next scan.
    test::ScopedEnv noTrash("XDG_DATA_HOME", tree.file("not-a-folder").c_str());
    ui::dialogs::testHooks().confirms = {true};
    tab->cleanButton()->click();
    ASSERT_TRUE(waitFor([&] { return !tab->moving() && !tab->busy(); }));
  }
  ASSERT_TRUE(exists(tree / "a/node_modules/x"));
  ASSERT_EQ(cell(0, 2), "node_modules");
  EXPECT_EQ(tab->model()->data(tab->model()->index(0, 0), Qt::CheckStateRole), Qt::Checked);
  EXPECT_EQ(tab->sumLabel()->text(), "已选 1 项，共 2.9 KiB");
  scanAndWait();
  EXPECT_TRUE(tab->selection().empty());
}

TEST_F(CleanTabTest, CompletionAfterACancel) {
  // The results are handed over without a scan, along with a cancellation error. Cancelling keeps
  // what was found and counts it, while any other error, as below, shows its message.
  tab->onScanDone({{tree / "x", "node_modules", 0, 0}, {tree / "y", "dist", 5, 1}},
                  base::cancelledError());
  EXPECT_EQ(tab->statusLabel()->text().remove(QChar(0x200B)), "扫描已取消，显示已发现的 2 项。");
  EXPECT_EQ(cell(0, 3), "0 B");
  tab->onScanDone({}, base::Error::make("boom"));
  EXPECT_EQ(tab->statusLabel()->text().remove(QChar(0x200B)), "扫描出错：boom");
}

TEST_F(CleanTabTest, RowsWhileScanningShowAnEllipsis) {
  // Sets the scanning state by hand, with no scan behind it. In this state a size of 0 means not
  // measured yet and shows as an ellipsis; once a scan has ended, the same 0 reads "0 B".
  tab->setBusy(true);
  tab->onFound({tree / "p", "node_modules", 0, 0});
  // The row does not have to be in the model as soon as onFound() returns, hence the wait.
  ASSERT_TRUE(waitFor([&] { return tab->model()->rowCount() == 1; }));
  EXPECT_EQ(cell(0, 3), "…");
  EXPECT_EQ(cell(0, 4), "0");
  tab->setBusy(false);
}

TEST_F(CleanTabTest, LongPathsRaiseTheirRowAndShortOnesReturn) {
  tab->resize(1000, 600);
  tab->show();
  // The 300 characters have no natural place to break, so the path only fits its column if it may
  // wrap inside the name.
  std::string longPath = "/" + std::string(300, 'x') + "/node_modules";
  tab->onScanDone({{longPath, "node_modules", 0, 0}}, {});
  QHeaderView* rows = tab->table()->verticalHeader();
  const int textSize = QFontInfo(tab->table()->font()).pixelSize();
  int height = rows->sectionSize(0);
  EXPECT_GT(height, rows->defaultSectionSize());
  // The row must hold at least two lines of 1.5 times the text size: with 16 pixel text, 16 * 2 *
  // 1.5 = 48 pixels.
  EXPECT_GE(height, textSize * 2 * 1.5);
  tab->setRowHeight(0, "/short");
  EXPECT_EQ(rows->sectionSize(0), rows->defaultSectionSize());
}

TEST_F(CleanTabTest, AFolderThatIsNotThereIsSaidNotReportedAsEmpty) {
  std::string file = tree.file("plain-file", "x");
  struct Case {
    std::string root;
    QString want;
  } cases[] = {
      {tree / "gone", QString::fromStdString("扫描出错：文件夹不存在：" + tree / "gone")},
      {file, QString::fromStdString("扫描出错：不是文件夹：" + file)},
      {"", "扫描出错：无法确定用户主目录，请先点击「选择目录」"},
  };
  // One tab goes through all the cases, so each error must also leave it ready to scan again. No
  // rows may show either, which is why the status has to tell a wrong folder from an empty one.
  for (const Case& c : cases) {
    tab->setRoot(c.root);
    scanAndWait();
    EXPECT_EQ(tab->statusLabel()->text().remove(QChar(0x200B)), c.want);
    EXPECT_EQ(tab->model()->rowCount(), 0);
    EXPECT_TRUE(tab->rescanButton()->isEnabled());
  }
}

TEST_F(CleanTabTest, WhileAScanRunsNothingMovesAndNothingSorts) {
  tab->rescanButton()->click();
  ASSERT_TRUE(tab->busy());
  tab->onFound({tree / "a/node_modules", "node_modules", 0, 0});
  // Puts the found row into the model at once. Waiting for it would process events and could let
  // the real scan finish first.
  tab->model()->refresh();
  tick(0);
  EXPECT_EQ(tab->selection().size(), 1u);  // ticking goes on
  EXPECT_FALSE(tab->cleanButton()->isEnabled());
  test::UiHome::shown().clear();
  // Calls clean() directly, past the disabled button, to show that it checks for itself: no
  // question may appear during a scan.
  tab->clean();
  EXPECT_TRUE(test::UiHome::shown().empty());
  EXPECT_FALSE(tab->table()->horizontalHeader()->sectionsClickable());
  ASSERT_TRUE(waitFor([&] { return !tab->busy(); }));
  EXPECT_TRUE(tab->table()->horizontalHeader()->sectionsClickable());
  // The row fed in by hand has the same path as one the real scan finds, so the tick still applies
  // to a row when the scan ends.
  EXPECT_TRUE(tab->cleanButton()->isEnabled());  // the tick outlives the scan, and now counts
}

TEST_F(CleanTabTest, MeasuringShowsInTheStatusLine) {
  tab->setBusy(true);
  tab->onMeasured(5, 20);
  EXPECT_EQ(tab->statusLabel()->text().remove(QChar(0x200B)), "正在测量 5/20 项");
  tab->setBusy(false);
  tab->onMeasured(6, 20);  // late, after the scan's end: the outcome stays
  EXPECT_EQ(tab->statusLabel()->text().remove(QChar(0x200B)), "正在测量 5/20 项");
}

TEST_F(CleanTabTest, NamesWithControlCharactersStayOnOneLine) {
  tab->onScanDone({{"/x/new\nline/node_modules", "node\tmodules", 1, 1}}, {});
  EXPECT_EQ(cell(0, 1), "/x/new⏎line/node_modules");
  EXPECT_EQ(cell(0, 2), "node\\tmodules");
}

TEST(OneLineTest, ControlCharactersAreShownVisibly) {
  // Line feed, U+0085 and U+2028 all break lines and share one visible mark. Carriage return and
  // tab appear as their usual escapes, and other control characters as \x with two hex digits, so
  // 0x7F gives \x7F. Ordinary text, Chinese included, stays as it is.
  struct Case {
    QString in, want;
  } cases[] = {
      {"plain 文件.txt", "plain 文件.txt"},
      {"new\nline", "new⏎line"},
      {"a\r\n", "a\\r⏎"},
      {"tab\there", "tab\\there"},
      {"\x1b[0m", "\\x1B[0m"},
      {QString("del") + QChar(0x7F), "del\\x7F"},
      {QString("nel") + QChar(0x85), "nel⏎"},
      {QString("ls") + QChar(0x2028), "ls⏎"},
  };
  for (const Case& c : cases) EXPECT_EQ(oneLine(c.in), c.want) << c.in;
}

TEST_F(CleanTabTest, NoFileManagerIsSaid) {
  scanAndWait();
  tab->setUrlOpener([](const QUrl&) { return false; });
  test::UiHome::shown().clear();
  tab->openParentOf(0);
  ASSERT_EQ(test::UiHome::shown().size(), 1u);
  EXPECT_EQ(test::UiHome::shown()[0].title, "无法打开文件管理器");
  EXPECT_TRUE(test::UiHome::shown()[0].text.contains(QString::fromStdString(tree / "a")));
}

TEST_F(CleanTabTest, HelpSaysWhatThisPlatformSkips) {
  QString help = tab->statusLabel()->text().remove(QChar(0x200B));
  EXPECT_TRUE(help.contains("隐藏目录")) << help;
  EXPECT_FALSE(help.contains("AppData")) << help;
  // The expected names come from the same list the platform supplies, so the test follows the
  // system it runs on. If the list is empty, this loop checks nothing and the line after it takes
  // over.
  for (const std::string& dir : base::systemDirs()) {
    EXPECT_TRUE(help.contains(QString::fromStdString(dir))) << help;
  }
  if (base::systemDirs().empty()) EXPECT_FALSE(help.contains("Library")) << help;
}

TEST_F(CleanTabTest, ThePickerOpensAtTheFolderBeingScanned) {
  tab->chooseRoot();
  EXPECT_EQ(ui::dialogs::testHooks().pickerStarts.back(), QString::fromStdString(tree.path()));
  // Neither gone nor deeper exists, so the picker has to climb two levels to the nearest folder
  // that does, the tree itself.
  tab->setRoot(tree / "gone/deeper");
  tab->chooseRoot();
  EXPECT_EQ(ui::dialogs::testHooks().pickerStarts.back(), QString::fromStdString(tree.path()));
}

TEST_F(CleanTabTest, RowsAndTheirBoxesHaveAccessibleTexts) {
  scanAndWait();
  tick(0);
  auto text = [&](int row, int col) {
    return tab->model()->data(tab->model()->index(row, col), Qt::AccessibleTextRole).toString();
  };
  // The box column has no words of its own, so its spoken text carries both the state and the
  // path; a screen reader user can then tell which row a box belongs to.
  EXPECT_EQ(text(0, 0), QString::fromStdString("已勾选 " + tree / "a/node_modules"));
  EXPECT_EQ(text(1, 0), QString::fromStdString("未勾选 " + tree / "b/__pycache__"));
  EXPECT_EQ(text(0, 1), QString::fromStdString(tree / "a/node_modules"));
  EXPECT_FALSE(
      tab->model()->headerData(0, Qt::Horizontal, Qt::AccessibleTextRole).toString().isEmpty());
  EXPECT_FALSE(tab->table()->accessibleName().isEmpty());
}

// The hints may break anywhere on screen; a screen reader reads them as written, without the
// zero-width spaces that let them break.
TEST_F(CleanTabTest, TheHintsReadAsWritten) {
  // Asks for the name the way a screen reader does. A widget without an accessible interface gives
  // "(none)", which fails the comparison with a readable message instead of crashing.
  auto name = [](QWidget* w) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    return a ? a->text(QAccessible::Name) : QString("(none)");
  };
  QLabel* hints[] = {tab->statusLabel(), tab->cachesSection()->statusLabel()};
  EXPECT_TRUE(name(hints[0]).startsWith("点击「扫描」开始。删除操作会把项目移到系统废纸篓"))
      << name(hints[0]).toStdString();
  EXPECT_TRUE(name(hints[1]).startsWith("扫描主目录后，这里会列出各工具")) << name(hints[1]).toStdString();
  scanAndWait();
  EXPECT_EQ(name(hints[0]), "扫描完成：发现 3 项，共 3.0 KiB。勾选后点击「移到废纸篓」。");
  for (QLabel* l : hints) EXPECT_FALSE(name(l).contains(QChar(0x200B))) << name(l).toStdString();
}

// Above the finds, what they free together and the part ticked; in the size column each find's
// share of the whole, as a bar on screen and in words for a screen reader.
TEST_F(CleanTabTest, WhereTheSpaceGoesIsShownAndRead) {
  EXPECT_EQ(tab->spaceLabel()->text(), "");
  scanAndWait();
  EXPECT_EQ(tab->spaceLabel()->text(), "可释放 3.0 KiB（3 项，已选 0 B）");
  tick(0);
  EXPECT_EQ(tab->spaceLabel()->text(), "可释放 3.0 KiB（3 项，已选 2.9 KiB）");
  QAccessibleTableInterface* cells =
      QAccessible::queryAccessibleInterface(tab->table())->tableInterface();
  ASSERT_NE(cells, nullptr);
  // Of 3110 bytes, 3000 are 96.5%, 100 are 3.2% and 10 are 0.3%. The first two lose their
  // fraction, and the last is read as less than 1%, not as 0%.
  const char* read[] = {"2.9 KiB，占 96%", "100 B，占 3%", "10 B，占不到 1%"};
  for (int row = 0; row < 3; ++row) {
    EXPECT_EQ(cells->cellAt(row, ResultsModel::Size)->text(QAccessible::Name), read[row]);
  }
  // The bars drawn: the largest find's across most of its cell, the smallest's a sliver.
  tab->resize(900, 500);
  tab->show();
  ASSERT_TRUE(waitFor([&] { return tab->table()->isVisible(); }));
  // Draws the cell into an image and returns the bar's width as a percentage of it. Only pixels of
  // exactly the highlight colour count, so a bar blended with its background would measure 0. The
  // size text may cover part of the bar, hence the widest pixel row is taken.
  auto barWidth = [&](int row) {
    QRect r = tab->table()->visualRect(tab->model()->index(row, ResultsModel::Size));
    QImage shot = tab->table()->viewport()->grab(r).toImage();
    const QRgb bar = tab->table()->palette().color(QPalette::Highlight).rgb();
    int widest = 0;
    for (int y = 0; y < shot.height(); ++y) {
      int n = 0;
      for (int x = 0; x < shot.width(); ++x) n += shot.pixel(x, y) == bar;
      widest = std::max(widest, n);
    }
    return widest * 100 / std::max(1, shot.width());
  };
  // In the theme's own colours, light or dark.
  struct Theme {
    const char* name;
    QColor base, text, highlight;
  } themes[] = {{"light", Qt::white, Qt::black, QColor(48, 140, 198)},
                {"dark", QColor(30, 30, 30), QColor(230, 230, 230), QColor(90, 160, 255)}};
  for (const Theme& t : themes) {
    QPalette colours = tab->table()->palette();
    colours.setColor(QPalette::Base, t.base);
    colours.setColor(QPalette::Text, t.text);
    colours.setColor(QPalette::Highlight, t.highlight);
    tab->table()->setPalette(colours);
    EXPECT_GT(barWidth(0), 80) << t.name;
    EXPECT_LT(barWidth(1), 10) << t.name;
    // A share of 0.3% must still be visible. Because the percentage is cut to a whole number, the
    // sliver has to cover at least a hundredth of the cell: in one 120 pixels wide, a single pixel
    // gives 100 / 120 = 0 and fails, while two give 1.
    EXPECT_GT(barWidth(2), 0) << t.name;
  }
}

TEST_F(CleanTabTest, ChoosingAFolderDuringAScanAppliesToTheNext) {
  test::TempDir other;
  ui::dialogs::testHooks().folders = {QString::fromStdString(other.path())};
  tab->rescanButton()->click();
  // The label changes at once, but the running scan keeps the folder it started with and still
  // ends with the tree's three rows. Only the next scan reads the new, empty folder.
  tab->chooseRoot();
  EXPECT_EQ(tab->rootLabel()->text(), QString::fromStdString(other.path()));
  ASSERT_TRUE(waitFor([&] { return !tab->busy(); }));
  EXPECT_EQ(tab->model()->rowCount(), 3);
  scanAndWait();
  EXPECT_EQ(tab->model()->rowCount(), 0);
}

}  // namespace
}  // namespace kelvo::ui
