/*
 * Works the backup view through its public widgets and members and checks the outcome in its
 * labels, its log, the recorded dialogs and the folders on disk. The fixture starts a test with no
 * drives and no chosen folder, so dstPath() is empty until the test sets a destination. A click on
 * start either ends at once with a hint about the form or sets `running`, which the tests then
 * wait on. Dialog answers are queued beforehand in testHooks().
 */
#include "ui/backup_tab.h"

#include <gtest/gtest.h>

#include "base/locations.h"
#include "ui_support.h"

namespace kelvo::ui {
namespace {

using test::exists;
using test::waitFor;

std::vector<drives::Drive> noDrives() {
  return {};
}
// The last number is the free space, which the drop-down shows: 2048 reads as 2.0 KiB.
std::vector<drives::Drive> twoDrives() {
  return {{"Archive", "/media/u/Archive", 100, 2048}, {"Backup", "/media/u/Backup", 100, 1 << 20}};
}

class BackupTabTest : public ::testing::Test {
 protected:
  test::UiHome home;
  config::Config cfg = config::Load();
  // Declared after `home` and `cfg`, since members are built in order: the settings load inside
  // the test's home, and the view is destroyed before the settings it uses.
  std::unique_ptr<backupTab> tab{newBackupTab(nullptr, cfg)};
  test::TempDir src, dst;

  void SetUp() override {
    // Replaces the machine's real drives, which would otherwise decide the destination.
    tab->setDriveLister(noDrives);
    tab->refreshDrives();
    tab->customDst.clear();
  }
  // Empty parts are dropped, so last() is the last line with text even when the log ends in a line
  // break.
  QStringList logLines() { return tab->logEntry->toPlainText().split('\n', Qt::SkipEmptyParts); }
  void runAndWait() {
    tab->startBtn->click();
    ASSERT_TRUE(waitFor([&] { return !tab->running; }));
  }
};

// A fresh view offers the home folder as source. A remembered source is shown as it was saved,
// even if the folder no longer exists.
TEST_F(BackupTabTest, StartStateFollowsTheSettings) {
  EXPECT_EQ(tab->srcEntry->text(), QString::fromStdString(home.home.path()));
  EXPECT_EQ(tab->excludeEntry->toPlainText(),
            QString("Library\nAppData/Local/Temp\n.cache\n.npm\n") + base::homeTrash());
  EXPECT_TRUE(tab->excludeJunk->isChecked());
  EXPECT_TRUE(tab->skipHidden->isChecked());
  EXPECT_FALSE(tab->deleteStale->isChecked());
  EXPECT_FALSE(tab->cancelBtn->isEnabled());
  EXPECT_EQ(tab->dstPath(), "");
  cfg.LastSrc = "/no/longer/there";
  std::unique_ptr<backupTab> other(newBackupTab(nullptr, cfg));
  EXPECT_EQ(other->srcEntry->text(), "/no/longer/there");
}

// The first problem found is the only one reported: a blank source wins over a missing
// destination. Spaces around the source are trimmed before the comparison, so " /a " equals "/a".
// No run starts and nothing is logged.
TEST_F(BackupTabTest, InputChecksInOrder) {
  struct Case {
    QString src;
    std::string dst;
    QString want;
  } cases[] = {
      {"   ", "", "请先选择源目录。"},
      {"   ", "/x", "请先选择源目录。"},
      {"/a", "", "请选择目标位置（外部硬盘或任意文件夹）。"},
      {" /a ", "/a", "源目录和目标目录不能相同。"},
  };
  for (const Case& c : cases) {
    test::UiHome::shown().clear();
    tab->srcEntry->setText(c.src);
    tab->customDst = c.dst;
    tab->startBtn->click();
    ASSERT_EQ(test::UiHome::shown().size(), 1u);
    EXPECT_EQ(test::UiHome::shown()[0].title, "提示");
    EXPECT_EQ(test::UiHome::shown()[0].text, c.want);
    EXPECT_FALSE(tab->running);
  }
  EXPECT_TRUE(logLines().isEmpty());
}

TEST_F(BackupTabTest, ARunEndsWithTheSummaryEverywhere) {
  src.file("a.txt", "hello");
  src.file("proj/node_modules/x", "junk");
  tab->srcEntry->setText(QString::fromStdString(src.path()));
  ui::dialogs::testHooks().folders = {QString::fromStdString(dst / "out")};
  tab->browseDst->click();
  EXPECT_EQ(tab->dstLabel->text(), QString::fromStdString("目标: " + dst / "out"));
  runAndWait();
  QString summary = "备份完成：复制 1 个文件（5 B），跳过 0 个未变化的文件，失败 0 个。";
  EXPECT_EQ(tab->statLabel->text(), summary);
  EXPECT_EQ(logLines().last(), summary);
  EXPECT_EQ(logLines().first(),
            QString::fromStdString("备份开始: " + src.path() + " → " + dst / "out"));
  EXPECT_EQ(logLines().at(1), "源目录不是主目录，“跳过顶层隐藏目录”不生效");
  ASSERT_FALSE(test::UiHome::shown().empty());
  EXPECT_EQ(test::UiHome::shown().back().title, "备份完成");
  EXPECT_TRUE(exists(dst / "out/a.txt"));
  EXPECT_FALSE(exists(dst / "out/proj/node_modules"));
  EXPECT_TRUE(tab->startBtn->isEnabled());
  EXPECT_FALSE(tab->cancelBtn->isEnabled());
}

// The list is built in a fixed order: built-in names, custom rules, the user's lines, then the
// hidden top folders sorted by name. The rule "gen" stays out because it depends on a Makefile
// beside it, and so do the hidden file and the hidden link, which are not folders. The trailing
// slash on the source must not hide that it is the home folder.
TEST_F(BackupTabTest, ExclusionsOfAHomeFolderBackup) {
  home.home.dir(".ssh");
  home.home.dir(".config");
  home.home.file(".hidden-file");
  home.home.link(".linked", "/tmp");
  cfg.CustomRules =
      std::vector<junk::Rule>{{"tmpdir", junk::KindDir, {}}, {"gen", junk::KindDir, {"Makefile"}}};
  tab->srcEntry->setText(QString::fromStdString(home.home.path() + "/"));
  // Blank lines, carriage returns and surrounding spaces have to vanish from the patterns.
  tab->excludeEntry->setPlainText("  *.tmp \r\n\n Library/Caches");
  tab->customDst = dst / "out";
  runAndWait();
  std::vector<std::string> want = junk::excludeNames(junk::Builtin());
  EXPECT_EQ(want.back(), ".DS_Store");
  want.insert(want.end(), {"tmpdir", "*.tmp", "Library/Caches", ".config", ".ssh"});
  EXPECT_EQ(tab->lastExcludes, want);
  EXPECT_TRUE(logLines().contains("跳过主目录顶层隐藏目录: .config, .ssh"));

  // With both options off, only the user's own lines remain.
  tab->excludeJunk->setChecked(false);
  tab->skipHidden->setChecked(false);
  runAndWait();
  EXPECT_EQ(tab->lastExcludes, (std::vector<std::string>{"*.tmp", "Library/Caches"}));
}

// The exclusion field is left at its default, which names the trash, so turning off the skipping
// of hidden folders brings in .local but not the trash within it.
TEST_F(BackupTabTest, AHomeBackupLeavesTheTrashOutWithHiddenFoldersIncluded) {
  home.home.file(".local/share/Trash/files/__pycache__/x.pyc", "trashed");
  home.home.file(".local/share/app/data", "kept");
  tab->skipHidden->setChecked(false);
  tab->customDst = dst / "out";
  runAndWait();
  EXPECT_TRUE(exists(dst / "out/.local/share/app/data"));
  EXPECT_FALSE(exists(dst / "out/.local/share/Trash"));
}

// The large file sorts last and keeps the run busy, so the cancel click meets a run still under
// way.
TEST_F(BackupTabTest, CancelShowsCancellingThenCancelled) {
  for (int i = 0; i < 200; ++i) src.file("f" + std::to_string(i), "x");
  src.file("zz-big", std::string(16 << 20, 'b'));
  tab->srcEntry->setText(QString::fromStdString(src.path()));
  tab->customDst = dst / "out";
  tab->startBtn->click();
  tab->cancelBtn->click();
  EXPECT_EQ(tab->statLabel->text(), "正在取消…");
  ASSERT_TRUE(waitFor([&] { return !tab->running; }));
  EXPECT_EQ(tab->statLabel->text(), "已取消");
  EXPECT_EQ(logLines().last(), "备份已取消");
  EXPECT_EQ(test::UiHome::shown().back().title, "已取消");
  EXPECT_EQ(test::UiHome::shown().back().text, "备份已取消，已完成的文件保留，可再次运行继续。");
}

TEST_F(BackupTabTest, AFailedRunShowsTheErrorDialog) {
  tab->srcEntry->setText(QString::fromStdString(src / "missing"));
  tab->customDst = dst / "out";
  runAndWait();
  EXPECT_EQ(tab->statLabel->text(), "备份出错");
  EXPECT_TRUE(logLines().last().startsWith("备份出错: 无法访问源目录 "));
  EXPECT_EQ(test::UiHome::shown().back().kind, "error");
  EXPECT_EQ(test::UiHome::shown().back().title, "备份出错");
}

// 55 ms comes 50 ms after the first report and is dropped; 105 ms is a full 100 ms after it and
// passes, so a dropped report leaves `last` alone.
TEST_F(BackupTabTest, ProgressIsThinnedToOneReportPer100ms) {
  auto last = std::make_shared<std::atomic<int64_t>>(backupTab::kNever);
  int shown = 0;
  auto count = [&] { ++shown; };
  const int64_t ms = 1'000'000;
  onProgress(last, 5 * ms, count);
  onProgress(last, 55 * ms, count);
  EXPECT_EQ(shown, 1);
  onProgress(last, 105 * ms, count);
  EXPECT_EQ(shown, 2);
}

// The time left is worked out here: 8.5 GiB at 25.3 MiB/s takes about 344 s, or 5m44s. The bar's
// 133 matches 120 of 900 files in thousandths, where the bytes would give 150.
TEST_F(BackupTabTest, StatusLineAndBar) {
  tab->status({"dir/file.bin", 120, 900, 1610612736, 10737418240, 25.3 * 1024 * 1024});
  EXPECT_EQ(tab->statLabel->text(),
            "1.5 GiB / 10.0 GiB（120/900 个文件，25.3 MiB/s，预计剩余 5m44s）");
  EXPECT_EQ(tab->bar->value(), 133);
  EXPECT_EQ(tab->fileLabel->text().remove(QChar(0x200B)), "dir/file.bin");
  tab->status({"", 0, 0, 0, 0, 0});
  EXPECT_EQ(tab->bar->value(), 133);  // nothing to count: the bar stays
}

TEST_F(BackupTabTest, DrivesAndCustomFolders) {
  tab->setDriveLister(twoDrives);
  tab->refreshDrives();
  EXPECT_EQ(tab->dstSelect->count(), 2);
  EXPECT_EQ(tab->dstSelect->currentText(), "Archive（剩余 2.0 KiB）");
  EXPECT_EQ(tab->dstLabel->text(), "目标: /media/u/Archive");
  EXPECT_EQ(tab->dstPath(), "/media/u/Archive");
  // A picked folder overrides the drive, though the drop-down goes on showing the drive.
  ui::dialogs::testHooks().folders = {"/custom"};
  tab->chooseDst();
  EXPECT_EQ(tab->dstPath(), "/custom");
  EXPECT_EQ(tab->dstSelect->currentText(), "Archive（剩余 2.0 KiB）");
  // Setting the index in code does not emit textActivated, which Qt keeps for the user's own
  // choice, so the test emits it; that choice then replaces the custom folder.
  tab->dstSelect->setCurrentIndex(1);  // as a choice in the drop-down does
  emit tab->dstSelect->textActivated(tab->dstSelect->currentText());
  EXPECT_EQ(tab->dstPath(), "/media/u/Backup");
  tab->chooseDst();  // dismissed: nothing changes
  EXPECT_EQ(tab->dstPath(), "/media/u/Backup");
  tab->setDriveLister(noDrives);
  tab->refreshDrives();
  EXPECT_EQ(tab->dstSelect->count(), 0);
  EXPECT_EQ(tab->dstPath(), "");
  EXPECT_EQ(tab->dstLabel->text(), "目标: /media/u/Backup");
}

}  // namespace
}  // namespace kelvo::ui
