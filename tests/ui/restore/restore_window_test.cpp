// The restore window over a backup with history: its dates, the whole backup as it stood at the
// chosen one read in the background, the search over it, restoring as of a date to the original
// place and elsewhere, failures, and closing during a restore.
#include "ui/restore/restore_window.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QHeaderView>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <algorithm>
#include <filesystem>

#include "support/bind_mount.h"
#include "ui/restore/restore_fixture.h"
#include "ui/widgets/share_bar.h"

namespace kelvo::ui {
namespace {

using test::exists;
using test::readFile;
using test::waitFor;

bool has(const std::vector<std::string>& paths, const std::string& rel) {
  return std::find(paths.begin(), paths.end(), rel) != paths.end();
}

TEST_F(RestoreWindowTest, TheDatesReadAsDatesNewestFirstAndTheNewestIsTheCurrentBackup) {
  auto w = open();
  ASSERT_TRUE(dated(*w, 2));
  QString newest = w->versionList()->item(0)->text(), older = w->versionList()->item(1)->text();
  EXPECT_TRUE(
      newest.startsWith("2026-12-16 20:15 的备份（当前）\n替换或删除 4 项，新增 2 项；旧版本占用 "))
      << newest;
  EXPECT_TRUE(older.startsWith("2026-12-09 14:02 的备份\n没有替换或删除文件；旧版本占用 "))
      << older;
  EXPECT_TRUE(w->versionList()->item(1)->toolTip().endsWith(QString("版本名：") + kFirst));
  EXPECT_EQ(w->originLabel()->text(), QString::fromStdString("原位置：" + src.path()));
  EXPECT_EQ(w->statusLabel()->text(), "共 2 个备份日期");
  ASSERT_TRUE(listed(*w));
  // The newest date is the backup as it stands.
  EXPECT_EQ(shownPaths(*w),
            (std::vector<std::string>{"docs", "docs/report.txt", "new", "new/later.txt", "proj",
                                      "proj/a.txt", "proj/c.txt"}));
  EXPECT_EQ(w->countLabel()->text(), "共 7 项");
  EXPECT_FALSE(w->busyBar()->isVisible());
  EXPECT_FALSE(w->restoreButton()->isEnabled());  // nothing chosen yet
  EXPECT_TRUE(w->deleteButton()->isEnabled());

  // A backup made without history has one date: the backup as it is.
  test::TempDir plainDst;
  backup::Options o;
  o.Src = src.path();
  o.Dst = plainDst / "plain";
  ASSERT_FALSE(backup::Mirror(o).err);
  auto plain = open(plainDst / "plain");
  ASSERT_TRUE(dated(*plain, 1));
  EXPECT_EQ(plain->versionList()->item(0)->text(),
            "当前备份\n还没有历史版本：备份时没有保留被替换或删除的文件");
  EXPECT_EQ(plain->statusLabel()->text(), "还没有历史版本");
  ASSERT_TRUE(select(*plain, 0, "new/later.txt"));
  EXPECT_FALSE(plain->deleteButton()->isEnabled());  // nothing to delete but the backup itself
  ui::dialogs::testHooks().folders = {QString::fromStdString(plainDst.path())};
  plain->restoreToButton()->click();
  ASSERT_TRUE(restored(*plain));
  EXPECT_EQ(readFile(plainDst / "later.txt"), "later");
}

// Each date's history is a bar of its part of all the history, read with the date by a screen
// reader.
TEST_F(RestoreWindowTest, EachDatesRoomIsItsPartOfTheHistory) {
  auto w = open();
  ASSERT_TRUE(dated(*w, 2));
  QAccessibleTableInterface* dates =
      QAccessible::queryAccessibleInterface(w->versionList())->tableInterface();
  ASSERT_NE(dates, nullptr);
  double shares = 0;
  for (int row = 0; row < 2; ++row) {
    QListWidgetItem* item = w->versionList()->item(row);
    QVariant share = item->data(kShareRole);
    ASSERT_TRUE(share.isValid()) << row;
    shares += share.toDouble();
    QString read = dates->cellAt(row, 0)->text(QAccessible::Name);
    EXPECT_EQ(read, item->text() + "（" + shareText(share.toDouble()) + "）");
    EXPECT_TRUE(read.contains("%）")) << read;
  }
  EXPECT_NEAR(shares, 1.0, 1e-9);
}

TEST_F(RestoreWindowTest, AnOlderDateShowsWhatWasRemovedLaterAndHidesWhatCameLater) {
  auto w = open();
  ASSERT_TRUE(dated(*w, 2));
  ASSERT_TRUE(listed(*w));
  QAbstractItemModelTester tester(w->model(),
                                  QAbstractItemModelTester::FailureReportingMode::Fatal);
  ASSERT_TRUE(select(*w, 0, "proj"));
  w->versionList()->setCurrentRow(1);
  ASSERT_TRUE(listed(*w));
  EXPECT_EQ(shownPaths(*w),
            (std::vector<std::string>{"docs", "docs/report.txt", "old", "old/notes.txt", "proj",
                                      "proj/a.txt", "proj/b.txt"}));
  // What was chosen stays chosen from one date to the next.
  ASSERT_NE(w->currentEntry(), nullptr);
  EXPECT_EQ(w->currentEntry()->Entry.Rel, "proj");
  ASSERT_TRUE(select(*w, 1, "docs/report.txt"));
  const backup::AsOfEntry* report = w->currentEntry();
  EXPECT_EQ(report->Entry.Size, 5);  // "draft": the copy the later run kept
  EXPECT_EQ(report->Version, kSecond);
  QModelIndex at = w->model()->index(rowOf(*w, "docs/report.txt"), EntriesModel::Path);
  EXPECT_EQ(w->model()->data(at, Qt::ToolTipRole),
            "docs/report.txt\n此版本取自「2026-12-16 20:15 的备份」保留的旧版本");
  QModelIndex folder = w->model()->index(rowOf(*w, "proj"), EntriesModel::Size);
  EXPECT_EQ(w->model()->data(folder, Qt::DisplayRole), "文件夹");
  EXPECT_TRUE(w->restoreButton()->isEnabled());
  EXPECT_TRUE(w->restoreToButton()->isEnabled());
  EXPECT_FALSE(w->cancelButton()->isEnabled());

  w->versionList()->setCurrentRow(0);
  ASSERT_TRUE(listed(*w));
  std::vector<std::string> now = shownPaths(*w);
  EXPECT_TRUE(has(now, "new/later.txt"));
  EXPECT_FALSE(has(now, "old/notes.txt"));
  EXPECT_EQ(w->currentEntry()->Version, "");  // the mirror's own
}

// A backup at a drive's top shares it with the drive's own folders (its Trash of each user,
// lost+found): none of them is listed, at any date; a folder of such a name inside the backup is
// the user's own and is.
TEST_F(RestoreWindowTest, ADrivesOwnFoldersAreNoPartOfABackupAtItsTop) {
  test::TempDir drive;
  test::BindMount top(drive.path(), drive.path());  // a mount of its own: a drive's top
  if (!top.skipReason.empty()) GTEST_SKIP() << top.skipReason;
  drive.file(".Trash-0/files/gone.txt", "x");
  drive.file(".Trash-1000/info/gone.txt.trashinfo", "x");
  drive.dir("lost+found");
  src.file("docs/lost+found/kept.txt", "kept");
  backup::Options o;
  o.Src = src.path();
  o.Dst = drive.path();
  o.History = true;
  ASSERT_FALSE(backup::Mirror(o).err);
  src.file("docs/report.txt", "later");
  ASSERT_FALSE(backup::Mirror(o).err);

  auto w = open(drive.path());
  ASSERT_TRUE(dated(*w, 2));
  for (int row : {0, 1}) {
    w->versionList()->setCurrentRow(row);
    ASSERT_TRUE(listed(*w));
    std::vector<std::string> paths = shownPaths(*w);
    EXPECT_TRUE(has(paths, "docs/lost+found/kept.txt")) << row;
    EXPECT_TRUE(has(paths, "proj/a.txt")) << row;
    for (const std::string& p : paths) {
      EXPECT_FALSE(p.starts_with(".Trash") || p.starts_with("lost+found")) << row << ": " << p;
    }
  }
}

// Choosing one date after another reads only the last: what the earlier reads find is dropped.
TEST_F(RestoreWindowTest, TheLastDateChosenIsTheOneShown) {
  auto w = open();
  ASSERT_TRUE(dated(*w, 2));
  for (int i = 0; i < 5; ++i) {
    w->versionList()->setCurrentRow(1);
    w->versionList()->setCurrentRow(0);
    w->versionList()->setCurrentRow(1);
  }
  ASSERT_TRUE(listed(*w));
  QTest::qWait(50);  // anything a dropped read still posted comes now
  EXPECT_TRUE(has(shownPaths(*w), "old/notes.txt"));
  EXPECT_EQ(w->countLabel()->text(), "共 7 项");
}

TEST_F(RestoreWindowTest, TheSearchFindsNamesAndPathFragmentsInAnyCase) {
  auto w = open();
  ASSERT_TRUE(dated(*w, 2));
  w->versionList()->setCurrentRow(1);
  ASSERT_TRUE(listed(*w));
  struct Case {
    QString query;
    int rows;
    QString count;
  } cases[] = {
      {"REPORT", 1, "找到 1 项（共 7 项）"},
      {"old/", 1, "找到 1 项（共 7 项）"},   // removed since, found at this date
      {"later", 0, "找到 0 项（共 7 项）"},  // made since
      {" o ", 7, "找到 7 项（共 7 项）"},
      {"", 7, "共 7 项"},
  };
  for (const Case& c : cases) {
    w->searchEntry()->setText(c.query);
    EXPECT_TRUE(waitFor([&] { return w->countLabel()->text() == c.count; }))
        << c.query << ": " << w->countLabel()->text();
    EXPECT_EQ(w->model()->rowCount(), c.rows) << c.query;
  }
}

TEST_F(RestoreWindowTest, ASearchGivesWayToANewerOne) {
  Entries all(10000, {{"dir/file.txt", S_IFREG | 0644, 1, 0}, ""});
  std::atomic<uint64_t> generation{7};
  EXPECT_EQ(matchingRows(all, "FILE", generation, 7).size(), all.size());
  EXPECT_EQ(matchingRows(all, "", generation, 7).size(), all.size());
  EXPECT_TRUE(matchingRows(all, "file", generation, 6).empty());  // stale: stops at once
  Entries some{{{"A/Ünï.txt", S_IFREG, 1, 0}, ""}, {{"b", S_IFDIR, 0, 0}, "run"}};
  EXPECT_EQ(matchingRows(some, "a/Ün", generation, 7), std::vector<uint32_t>{0});
  EXPECT_TRUE(matchingRows(some, "ünï", generation, 7).empty());  // only ASCII letters fold
}

// Control characters and the controls of writing direction are shown, not obeyed.
TEST_F(RestoreWindowTest, NamesShowTheirControlCharacters) {
  EntriesModel model(nullptr);
  model.setEntries(std::make_shared<const Entries>(
      Entries{{{"odd/a\nb\u202Etxt.exe", S_IFREG | 0644, 3, 0}, ""}}));
  QModelIndex path = model.index(0, EntriesModel::Path);
  EXPECT_EQ(model.data(path, Qt::DisplayRole), "odd/a⏎b\\u202Etxt.exe");
  EXPECT_TRUE(model.data(path, Qt::ToolTipRole).toString().startsWith("odd/a⏎b\\u202Etxt.exe\n"));
}

TEST_F(RestoreWindowTest, RestoresAsOfTheDateBesideWhatStandsThereAndIntoAPickedFolder) {
  auto w = open();
  ASSERT_TRUE(dated(*w, 2));
  ASSERT_TRUE(select(*w, 1, "docs/report.txt"));
  ui::dialogs::testHooks().choices = {0};  // the original place, confirmed once
  w->restoreButton()->click();
  EXPECT_TRUE(w->restoring());
  EXPECT_FALSE(w->restoreButton()->isEnabled());
  EXPECT_FALSE(w->deleteButton()->isEnabled());
  ASSERT_TRUE(restored(*w));
  const std::string beside = src / "docs/report（恢复 2026-12-09）.txt";
  EXPECT_EQ(readFile(beside), "draft");
  EXPECT_EQ(readFile(src / "docs/report.txt"), "final!");
  EXPECT_EQ(w->statusLabel()->text(), QString::fromStdString("已恢复到 " + beside));
  ASSERT_FALSE(test::UiHome::shown().empty());
  EXPECT_EQ(test::UiHome::shown().back().title, "恢复完成");

  // A folder as it stood: a.txt at that date's version and time, b.txt back, c.txt not yet.
  test::TempDir other;
  ASSERT_TRUE(select(*w, 1, "proj"));
  ui::dialogs::testHooks().folders = {QString::fromStdString(other.path())};
  w->restoreToButton()->click();
  ASSERT_TRUE(restored(*w));
  EXPECT_EQ(ui::dialogs::testHooks().pickerStarts.back(), QString::fromStdString(src.path()));
  EXPECT_EQ(readFile(other / "proj/a.txt"), "a1");
  EXPECT_EQ(readFile(other / "proj/b.txt"), "b1");
  EXPECT_FALSE(exists(other / "proj/c.txt"));
  struct stat st {};
  ASSERT_EQ(::stat((other / "proj/a.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, firstA.tv_sec);
  EXPECT_EQ(st.st_mtim.tv_nsec, firstA.tv_nsec);
  EXPECT_EQ(w->bar()->value(), w->bar()->maximum());

  // What was removed since comes back where it was, under its own name: nothing stands there.
  // The original place is not asked about again.
  ASSERT_TRUE(select(*w, 1, "old"));
  test::UiHome::shown().clear();
  w->restoreButton()->click();
  ASSERT_TRUE(restored(*w));
  EXPECT_EQ(readFile(src / "old/notes.txt"), "notes");
  EXPECT_EQ(test::UiHome::shown().front().title, "恢复完成");
}

// The original place comes from the backup drive, which may have been prepared elsewhere: the
// window asks once before it writes there, and keeps the answer in the settings.
TEST_F(RestoreWindowTest, TheOriginalPlaceTheBackupRecordsIsConfirmedOnce) {
  auto w = open();
  ASSERT_TRUE(dated(*w, 2));
  ASSERT_TRUE(select(*w, 1, "old"));
  ui::dialogs::testHooks().choices = {1};
  w->restoreButton()->click();
  EXPECT_FALSE(w->restoring());
  ASSERT_EQ(test::UiHome::shown().size(), 1u);
  EXPECT_EQ(test::UiHome::shown()[0].title, "恢复到原位置");
  EXPECT_TRUE(test::UiHome::shown()[0].text.contains(QString::fromStdString(src.path())));
  EXPECT_FALSE(exists(src / "old"));

  ui::dialogs::testHooks().choices = {0};
  w->restoreButton()->click();
  ASSERT_TRUE(restored(*w));
  EXPECT_EQ(readFile(src / "old/notes.txt"), "notes");
  test::removeTree(src / "old");

  // Another window over the same backup knows the place from the settings.
  test::UiHome::shown().clear();
  auto again = open();
  ASSERT_TRUE(dated(*again, 2));
  ASSERT_TRUE(select(*again, 1, "old"));
  again->restoreButton()->click();
  ASSERT_TRUE(restored(*again));
  EXPECT_EQ(readFile(src / "old/notes.txt"), "notes");
  ASSERT_FALSE(test::UiHome::shown().empty());
  EXPECT_EQ(test::UiHome::shown().front().title, "恢复完成");
}

TEST_F(RestoreWindowTest, AFailedRestoreIsSaidAndAMissingBackupToo) {
  auto w = open();
  ASSERT_TRUE(dated(*w, 2));
  ASSERT_TRUE(select(*w, 0, "docs"));
  ui::dialogs::testHooks().folders = {QString::fromStdString(backup + "/inside")};
  w->restoreToButton()->click();
  ASSERT_TRUE(restored(*w));
  ASSERT_FALSE(test::UiHome::shown().empty());
  EXPECT_EQ(test::UiHome::shown().back().kind, "error");
  EXPECT_EQ(test::UiHome::shown().back().text, "不能恢复到备份目录之中");
  EXPECT_EQ(w->statusLabel()->text(), "恢复失败：不能恢复到备份目录之中");
  EXPECT_TRUE(w->restoreToButton()->isEnabled());

  RestoreWindow missing(nullptr, dst / "nothing-here");
  EXPECT_TRUE(waitFor([&] { return missing.statusLabel()->text().startsWith("无法读取备份："); }))
      << missing.statusLabel()->text();
  EXPECT_EQ(missing.versionList()->count(), 0);
  EXPECT_FALSE(missing.busyBar()->isVisible());
  EXPECT_EQ(missing.originLabel()->text(), "原位置：未知（请用「恢复到…」选择文件夹）");
}

// Closing the window stops the restore; nothing half restored is left, and the window goes once
// the restore has stopped.
TEST_F(RestoreWindowTest, ClosingDuringARestoreStopsItAndLeavesNothingBehind) {
  for (int i = 0; i < 4; ++i) src.file("big/f" + std::to_string(i), std::string(16 << 20, 'b'));
  mirror(false);
  test::TempDir to;
  QPointer<RestoreWindow> w = new RestoreWindow(nullptr, backup);
  w->show();
  ASSERT_TRUE(dated(*w, 2));
  ASSERT_TRUE(select(*w, 0, "big"));
  ui::dialogs::testHooks().folders = {QString::fromStdString(to.path())};
  w->restoreToButton()->click();
  ASSERT_TRUE(w->restoring());
  w->close();
  EXPECT_FALSE(w->isVisible());  // out of sight at once
  ASSERT_TRUE(waitFor([&] { return w.isNull(); }));
  EXPECT_TRUE(std::filesystem::is_empty(to.path()));
}

// At its smallest the window keeps every control whole: two dates in sight, each on its own
// lines; the files' columns all beside one another, none scrolled away; every button its size.
TEST_F(RestoreWindowTest, AtItsSmallestSizeEveryControlIsWhole) {
  auto w = open();
  w->resize(w->minimumSizeHint());
  w->show();
  ASSERT_TRUE(dated(*w, 2));
  ASSERT_TRUE(listed(*w));
  QTest::qWait(50);
  const QRect dates = w->versionList()->viewport()->rect();
  for (int row = 0; row < 2; ++row) {
    EXPECT_TRUE(dates.contains(w->versionList()->visualItemRect(w->versionList()->item(row))))
        << row;
  }
  EXPECT_FALSE(w->versionList()->horizontalScrollBar()->isVisible());
  QHeaderView* header = w->entryTable()->horizontalHeader();
  const int inSight = w->entryTable()->viewport()->width();
  for (int column = 0; column < header->count(); ++column) {
    EXPECT_LE(header->sectionViewportPosition(column) + header->sectionSize(column), inSight)
        << column;
  }
  EXPECT_GE(header->sectionSize(EntriesModel::Path), header->sectionSize(EntriesModel::Size));
  EXPECT_GE(w->entryTable()->viewport()->height(), 4 * w->entryTable()->rowHeight(0));
  for (QPushButton* b : w->findChildren<QPushButton*>()) {
    if (b->isVisible()) EXPECT_GE(b->width(), b->sizeHint().width()) << b->text().toStdString();
  }
  EXPECT_GE(w->searchEntry()->width(),
            w->searchEntry()->fontMetrics().horizontalAdvance(w->searchEntry()->placeholderText()));
}

TEST_F(RestoreWindowTest, ControlsHaveNames) {
  auto w = open();
  for (QWidget* x : std::initializer_list<QWidget*>{w->versionList(), w->searchEntry(),
                                                    w->entryTable(), w->busyBar(), w->bar(),
                                                    w->cancelButton(), w->statusLabel()}) {
    EXPECT_FALSE(x->accessibleName().isEmpty()) << x->metaObject()->className();
  }
  QLabel* searchTitle = nullptr;
  for (QLabel* l : w->findChildren<QLabel*>()) {
    if (l->text() == "搜索") searchTitle = l;
  }
  ASSERT_NE(searchTitle, nullptr);
  EXPECT_EQ(searchTitle->buddy(), w->searchEntry());
}

}  // namespace
}  // namespace kelvo::ui
