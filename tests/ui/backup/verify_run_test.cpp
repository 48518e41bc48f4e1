// "校验备份…" in the backup view: the backup read back, its damage named and mended.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ui/backup/backup_fixture.h"
#include "ui/restore/restore_window.h"
#include "ui/ui_support.h"

namespace kelvo::ui {
namespace {

using test::waitFor;

// Adds two steps to the backup fixture: backUp() makes a backup of two files through the form, and
// verifyAndWait() reads it back. The form keeps its source and destination in between, which is
// what the verify and a repair work from.
class VerifyViewTest : public BackupTabTest {
 protected:
  void backUp() {
    src.file("docs/a.txt", std::string(4000, 'a'));
    src.file("docs/b.txt", "bee");
    tab->srcEntry()->setText(QString::fromStdString(src.path()));
    tab->setCustomDst(dst / "out");
    runAndWait();
  }
  void verifyAndWait() {
    tab->verifyButton()->click();
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(waitFor([&] { return !tab->running(); }));
  }
};

TEST_F(VerifyViewTest, ASoundBackupSaysEveryFileIsSound) {
  backUp();
  verifyAndWait();
  EXPECT_EQ(tab->statLabel()->text(), "全部 2 个文件完好");
  EXPECT_EQ(test::UiHome::shown().back().title, "校验完成");
  EXPECT_TRUE(tab->startButton()->isEnabled());
  EXPECT_FALSE(tab->cancelButton()->isEnabled());
}

// One byte is changed while size and timestamps stay as they were, so only reading the contents
// can reveal the damage.
TEST_F(VerifyViewTest, DamageIsNamedAndMendedFromTheSource) {
  backUp();
  const std::string copy = dst / "out/docs/a.txt";
  struct stat st {};
  ::stat(copy.c_str(), &st);
  int fd = ::open(copy.c_str(), O_WRONLY);
  // Offset 2000 lies inside the 4000 bytes, so the file does not grow.
  ASSERT_EQ(::pwrite(fd, "X", 1, 2000), 1);
  ::close(fd);
  // The write moved the modification time; the times saved before it are put back.
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  ::utimensat(AT_FDCWD, copy.c_str(), times, 0);

  ui::dialogs::testHooks().confirms = {true};  // "从源文件修复"
  verifyAndWait();
  // The button starts the repair, a verify of its own that mends from the form's source.
  ASSERT_TRUE(waitFor([&] { return !tab->running() && test::UiHome::shown().size() >= 2; }));
  // The last two dialogs are the finding and then the result of the repair.
  const auto& shown = test::UiHome::shown();
  const ui::dialogs::Shown& found = shown[shown.size() - 2];
  EXPECT_EQ(found.title, "校验发现问题");
  EXPECT_EQ(found.action, "从源文件修复");
  EXPECT_TRUE(found.text.startsWith("已损坏 1 项：\n  已损坏：docs/a.txt\n")) << found.text.toStdString();
  EXPECT_TRUE(shown.back().text.startsWith("已损坏 1 项：\n  已损坏：docs/a.txt，已从源文件修复\n"))
      << shown.back().text.toStdString();
  EXPECT_EQ(test::readFile(copy), std::string(4000, 'a'));
  EXPECT_NE(tab->statLabel()->text().indexOf("已从源文件修复 1 个"), -1)
      << tab->statLabel()->text().toStdString();
}

// Once the backup is remembered, a verify is recorded both in the live settings and on disk, which
// the fresh Load() proves.
TEST_F(VerifyViewTest, TheRememberedBackupsLastVerifyIsKept) {
  backUp();
  tab->rememberButton()->click();
  verifyAndWait();
  EXPECT_GT(cfg.LastVerifyTime, 0);
  EXPECT_EQ(cfg.LastVerifyProblems, 0);
  EXPECT_EQ(config::Load().LastVerifyTime, cfg.LastVerifyTime);
}

// The restore window of the remembered backup verifies it too: the view says so beside the
// last backup at once.
TEST_F(VerifyViewTest, AVerifyInTheRestoreWindowIsTheViewsLastVerifyToo) {
  backUp();
  tab->rememberButton()->click();
  tab->restoreButton()->click();
  QList<RestoreWindow*> opened = tab->findChildren<RestoreWindow*>();
  ASSERT_EQ(opened.size(), 1);
  RestoreWindow* w = opened[0];
  // The versions arrive while the event loop runs, so the window is used only once its list is
  // filled.
  ASSERT_TRUE(waitFor([&] { return w->versionList()->count() > 0; }));
  int said = 0;
  QObject::connect(tab.get(), &BackupTab::verified, [&] { ++said; });
  w->verifyButton()->click();
  // This verify belongs to the restore window, so its own verifying() is waited on, not the view's
  // running().
  ASSERT_TRUE(waitFor([&] { return !w->verifying(); }));
  EXPECT_EQ(said, 1);
  EXPECT_GT(cfg.LastVerifyTime, 0);
  EXPECT_EQ(cfg.LastVerifyProblems, 0);
  w->close();
}

}  // namespace
}  // namespace kelvo::ui
