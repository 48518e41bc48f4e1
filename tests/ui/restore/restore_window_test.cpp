// The restore window over a backup with history: versions and entries read in the background, the
// search, restoring to the original place and elsewhere, failures, and closing during a restore.
#include "ui/restore/restore_window.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAbstractItemModelTester>
#include <QPointer>

#include "backup/history.h"
#include "ui/ui_support.h"

namespace kelvo::ui {
namespace {

using test::exists;
using test::readFile;
using test::waitFor;

class RestoreWindowTest : public ::testing::Test {
 protected:
  test::UiHome home;
  test::TempDir src, dst;
  std::string backup = dst / "backup";
  std::string run;  // the history run of the second backup

  // A backup of docs/report.txt and old/, then the report changed and old/ removed.
  void SetUp() override {
    src.file("docs/report.txt", "draft");
    src.file("old/notes.txt", "notes");
    backup::Options o;
    o.Src = src.path();
    o.Dst = backup;
    o.History = true;
    o.DeleteStale = true;
    ASSERT_FALSE(backup::Mirror(o).err);
    src.file("docs/report.txt", "final!");
    test::removeTree(src / "old");
    ASSERT_FALSE(backup::Mirror(o).err);
    std::vector<backup::HistoryRun> runs = backup::historyRuns(backup);
    ASSERT_EQ(runs.size(), 2u);  // every run that writes is one
    run = runs.back().name;
  }

  std::unique_ptr<RestoreWindow> open() {
    auto w = std::make_unique<RestoreWindow>(nullptr, backup);
    w->setAttribute(Qt::WA_DeleteOnClose, false);  // the test owns it
    return w;
  }
  static bool listed(RestoreWindow& w) {
    return waitFor([&] { return w.model->entries() != nullptr; });
  }
  // Selects the version `row` and the entry `rel` in it.
  static bool select(RestoreWindow& w, int row, const std::string& rel) {
    w.versionList->setCurrentRow(row);
    if (!listed(w)) return false;
    for (int i = 0; i < w.model->rowCount(); ++i) {
      if (w.model->entryAt(i)->Rel == rel) {
        w.entryTable->selectRow(i);
        return true;
      }
    }
    return false;
  }
  static bool restored(RestoreWindow& w) {
    return waitFor([&] { return !w.restoring(); });
  }
};

TEST_F(RestoreWindowTest, VersionsNewestFirstThenTheEntriesOfTheChosenOne) {
  auto w = open();
  ASSERT_TRUE(waitFor([&] { return w->versionList->count() == 3; }));
  EXPECT_EQ(w->versionList->item(0)->text(), "当前备份\n2 项，6 B");
  EXPECT_TRUE(w->versionList->item(1)->text().endsWith("\n4 项，10 B"))
      << w->versionList->item(1)->text();
  EXPECT_EQ(w->originLabel->text(), QString::fromStdString("原位置：" + src.path()));
  EXPECT_EQ(w->statusLabel->text(), "共 2 个历史版本");
  ASSERT_TRUE(listed(*w));
  EXPECT_EQ(w->countLabel->text(), "共 2 项");
  EXPECT_FALSE(w->restoreBtn->isEnabled());  // nothing chosen yet

  QAbstractItemModelTester tester(w->model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  ASSERT_TRUE(select(*w, 1, "old/notes.txt"));
  EXPECT_EQ(w->model->rowCount(), 4);
  EXPECT_EQ(w->model->data(w->model->index(0, EntriesModel::Size), Qt::DisplayRole), "文件夹");
  EXPECT_TRUE(w->restoreBtn->isEnabled());
  EXPECT_TRUE(w->restoreToBtn->isEnabled());
  EXPECT_FALSE(w->cancelBtn->isEnabled());
}

TEST_F(RestoreWindowTest, TheSearchFindsNamesAndPathFragmentsInAnyCase) {
  auto w = open();
  ASSERT_TRUE(waitFor([&] { return w->versionList->count() == 3; }));
  w->versionList->setCurrentRow(1);
  ASSERT_TRUE(listed(*w));
  struct Case {
    QString query;
    int rows;
    QString count;
  } cases[] = {
      {"REPORT", 1, "找到 1 项（共 4 项）"},
      {"old/", 1, "找到 1 项（共 4 项）"},
      {" o ", 4, "找到 4 项（共 4 项）"},
      {"zzz", 0, "找到 0 项（共 4 项）"},
      {"", 4, "共 4 项"},
  };
  for (const Case& c : cases) {
    w->searchEntry->setText(c.query);
    EXPECT_TRUE(waitFor([&] { return w->countLabel->text() == c.count; }))
        << c.query << ": " << w->countLabel->text();
    EXPECT_EQ(w->model->rowCount(), c.rows) << c.query;
  }
}

TEST_F(RestoreWindowTest, ASearchGivesWayToANewerOne) {
  Entries all(10000, backup::VersionEntry{"dir/file.txt", S_IFREG | 0644, 1, 0});
  std::atomic<uint64_t> generation{7};
  EXPECT_EQ(matchingRows(all, "FILE", generation, 7).size(), all.size());
  EXPECT_EQ(matchingRows(all, "", generation, 7).size(), all.size());
  EXPECT_TRUE(matchingRows(all, "file", generation, 6).empty());  // stale: stops at once
  Entries some{{"A/Ünï.txt", S_IFREG, 1, 0}, {"b", S_IFDIR, 0, 0}};
  EXPECT_EQ(matchingRows(some, "a/Ün", generation, 7), std::vector<uint32_t>{0});
  EXPECT_TRUE(matchingRows(some, "ünï", generation, 7).empty());  // only ASCII letters fold
}

TEST_F(RestoreWindowTest, RestoresBesideWhatStandsThereAndIntoAPickedFolder) {
  auto w = open();
  ASSERT_TRUE(waitFor([&] { return w->versionList->count() == 3; }));
  ASSERT_TRUE(select(*w, 1, "docs/report.txt"));
  w->restoreBtn->click();
  EXPECT_TRUE(w->restoring());
  EXPECT_FALSE(w->restoreBtn->isEnabled());
  ASSERT_TRUE(restored(*w));
  const std::string beside = src / ("docs/report（恢复 " + run.substr(0, 10) + "）.txt");
  EXPECT_EQ(readFile(beside), "draft");
  EXPECT_EQ(readFile(src / "docs/report.txt"), "final!");
  EXPECT_EQ(w->statusLabel->text(), QString::fromStdString("已恢复到 " + beside));
  ASSERT_FALSE(test::UiHome::shown().empty());
  EXPECT_EQ(test::UiHome::shown().back().title, "恢复完成");

  test::TempDir other;
  ASSERT_TRUE(select(*w, 1, "old"));
  ui::dialogs::testHooks().folders = {QString::fromStdString(other.path())};
  w->restoreToBtn->click();
  ASSERT_TRUE(restored(*w));
  EXPECT_EQ(ui::dialogs::testHooks().pickerStarts.back(), QString::fromStdString(src.path()));
  EXPECT_EQ(readFile(other / "old/notes.txt"), "notes");
  EXPECT_EQ(w->bar->value(), w->bar->maximum());
}

TEST_F(RestoreWindowTest, AFailedRestoreIsSaidAndAMissingBackupToo) {
  auto w = open();
  ASSERT_TRUE(waitFor([&] { return w->versionList->count() == 3; }));
  ASSERT_TRUE(select(*w, 0, "docs"));
  ui::dialogs::testHooks().folders = {QString::fromStdString(backup + "/inside")};
  w->restoreToBtn->click();
  ASSERT_TRUE(restored(*w));
  ASSERT_FALSE(test::UiHome::shown().empty());
  EXPECT_EQ(test::UiHome::shown().back().kind, "error");
  EXPECT_EQ(test::UiHome::shown().back().text, "不能恢复到备份目录之中");
  EXPECT_EQ(w->statusLabel->text(), "恢复失败：不能恢复到备份目录之中");
  EXPECT_TRUE(w->restoreToBtn->isEnabled());

  RestoreWindow missing(nullptr, dst / "nothing-here");
  EXPECT_TRUE(waitFor([&] { return missing.statusLabel->text().startsWith("无法读取备份："); }))
      << missing.statusLabel->text();
  EXPECT_EQ(missing.versionList->count(), 0);
  EXPECT_EQ(missing.originLabel->text(), "原位置：未知（请用「恢复到…」选择文件夹）");
}

// Closing the window stops the restore; nothing half restored is left, and the window goes once
// the restore has stopped.
TEST_F(RestoreWindowTest, ClosingDuringARestoreStopsItAndLeavesNothingBehind) {
  for (int i = 0; i < 4; ++i) src.file("big/f" + std::to_string(i), std::string(16 << 20, 'b'));
  backup::Options o;
  o.Src = src.path();
  o.Dst = backup;
  ASSERT_FALSE(backup::Mirror(o).err);
  test::TempDir to;
  QPointer<RestoreWindow> w = new RestoreWindow(nullptr, backup);
  w->show();
  ASSERT_TRUE(waitFor([&] { return w->versionList->count() == 3; }));
  ASSERT_TRUE(select(*w, 0, "big"));
  ui::dialogs::testHooks().folders = {QString::fromStdString(to.path())};
  w->restoreToBtn->click();
  ASSERT_TRUE(w->restoring());
  w->close();
  EXPECT_FALSE(w->isVisible());  // out of sight at once
  ASSERT_TRUE(waitFor([&] { return w.isNull(); }));
  EXPECT_TRUE(std::filesystem::is_empty(to.path()));
}

TEST_F(RestoreWindowTest, ControlsHaveNames) {
  auto w = open();
  for (QWidget* x : std::initializer_list<QWidget*>{w->versionList, w->searchEntry, w->entryTable,
                                                    w->bar, w->cancelBtn, w->statusLabel}) {
    EXPECT_FALSE(x->accessibleName().isEmpty()) << x->metaObject()->className();
  }
  QLabel* searchTitle = nullptr;
  for (QLabel* l : w->findChildren<QLabel*>()) {
    if (l->text() == "搜索") searchTitle = l;
  }
  ASSERT_NE(searchTitle, nullptr);
  EXPECT_EQ(searchTitle->buddy(), w->searchEntry);
}

}  // namespace
}  // namespace kelvo::ui
