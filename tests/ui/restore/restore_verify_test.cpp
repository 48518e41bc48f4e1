// "校验备份…" in the restore window: every date of the backup read back, with the window's bar,
// status line and cancel, damage named and mended from the place the backup was made from.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QSignalSpy>
#include <filesystem>

#include "backup/history.h"
#include "config/config.h"
#include "ui/restore/restore_fixture.h"

namespace kelvo::ui {
namespace {

using test::readFile;
using test::waitFor;

// Writes `bytes` at `at` within the file `p` and puts its time back: damage the size and time
// of the file do not show.
void damage(const std::string& p, off_t at, const std::string& bytes) {
  // Taken before the write, which would change the modification time that is put back below.
  struct stat st {};
  ASSERT_EQ(::stat(p.c_str(), &st), 0) << p;
  // Opened without O_TRUNC and written at an offset, so the length stays the same as long as `at`
  // plus the bytes fit within the file.
  int fd = ::open(p.c_str(), O_WRONLY);
  ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), at), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  ::utimensat(AT_FDCWD, p.c_str(), times, 0);
}

// Adds to the two-date backup a wait for the end of a verify and a way to find a file kept in the
// history.
class RestoreVerifyTest : public RestoreWindowTest {
 protected:
  static bool verified(RestoreWindow& w) {
    // Also true when no verify has begun, which is why tests check verifying() right after the
    // click before relying on this.
    return waitFor([&] { return !w.verifying(); });
  }
  // The copy a history run keeps of `name`.
  std::string historyCopy(const std::string& name) const {
    namespace fs = std::filesystem;
    // Gives the first match in no set order, so `name` should occur only once in the history.
    for (const auto& e : fs::recursive_directory_iterator(backup + "/" + backup::kHistoryDir)) {
      if (e.is_regular_file() && e.path().filename() == name) return e.path().string();
    }
    // Empty when no run kept such a file; the caller checks this before it damages anything.
    return "";
  }
};

TEST_F(RestoreVerifyTest, ASoundBackupIsSaidSoundAndTheWindowWaitsMeanwhile) {
  auto w = open();
  ASSERT_TRUE(dated(*w, 2));
  // With an entry chosen the restore buttons would be enabled, so finding them disabled below is
  // the verify's doing.
  ASSERT_TRUE(select(*w, 0, "docs/report.txt"));
  w->verifyButton()->click();
  // Checked without waiting: the click itself must put the window into this state.
  ASSERT_TRUE(w->verifying());
  EXPECT_TRUE(w->busy());
  for (QWidget* idle : std::initializer_list<QWidget*>{w->verifyButton(), w->restoreButton(),
                                                       w->restoreToButton(), w->versionList()}) {
    EXPECT_FALSE(idle->isEnabled()) << idle->metaObject()->className();
  }
  EXPECT_TRUE(w->cancelButton()->isEnabled());
  ASSERT_TRUE(verified(*w));
  EXPECT_TRUE(w->statusLabel()->text().startsWith("全部 "))
      << w->statusLabel()->text().toStdString();
  EXPECT_TRUE(w->statusLabel()->text().endsWith(" 个文件完好"));
  EXPECT_EQ(w->bar()->value(), RestoreWindow::kBarSteps);
  ASSERT_EQ(test::UiHome::shown().size(), 1u);
  EXPECT_EQ(test::UiHome::shown()[0].title, "校验完成");
  EXPECT_TRUE(w->verifyButton()->isEnabled());
  EXPECT_FALSE(w->cancelButton()->isEnabled());
}

TEST_F(RestoreVerifyTest, DamageInTheBackupAndInADateIsNamedAndTheBackupMendedFromItsSource) {
  // old/ was removed before the second run, so its notes.txt is now found only in the history.
  const std::string old = historyCopy("notes.txt");
  ASSERT_FALSE(old.empty());
  // "notes" becomes "nXtes", and below "final!" becomes "fiYal!": same lengths, same times, other
  // contents.
  damage(old, 1, "X");
  damage(backup + "/docs/report.txt", 2, "Y");
  auto w = open();
  ASSERT_TRUE(dated(*w, 2));
  ui::dialogs::testHooks().confirms = {true};  // "从源文件修复"
  w->verifyButton()->click();
  // The repair is a verify of its own, started from the outcome's button.
  ASSERT_TRUE(waitFor([&] { return !w->busy() && test::UiHome::shown().size() >= 2; }));
  const auto& shown = test::UiHome::shown();
  const ui::dialogs::Shown& found = shown[0];
  EXPECT_EQ(found.title, "校验发现问题");
  EXPECT_EQ(found.action, "从源文件修复");
  // One damaged file in the backup and one in the history make 2.
  EXPECT_TRUE(found.text.startsWith("已损坏 2 项：\n")) << found.text.toStdString();
  EXPECT_TRUE(found.text.contains("已损坏：docs/report.txt\n")) << found.text.toStdString();
  EXPECT_TRUE(found.text.contains("old/notes.txt")) << found.text.toStdString();
  EXPECT_TRUE(found.text.contains(QString::fromStdString(src.path())));
  EXPECT_TRUE(shown[1].text.contains("已损坏：docs/report.txt，已从源文件修复"))
      << shown[1].text.toStdString();
  // The source still holds the second state, so the repair brings back "final!".
  EXPECT_EQ(readFile(backup + "/docs/report.txt"), "final!");
  EXPECT_EQ(readFile(old), "nXtes") << "a date's copy is never written over";
  // The damaged copy was kept aside in a date of its own, which the list now shows.
  EXPECT_TRUE(dated(*w, 3));
}

TEST_F(RestoreVerifyTest, CancelStopsTheVerifyAndClosingStopsItToo) {
  // Four files of 16 MiB, 64 MiB in all, give the verify enough to read that it is still running
  // when it is cancelled.
  for (int i = 0; i < 4; ++i) src.file("big/f" + std::to_string(i), std::string(16 << 20, 'b'));
  mirror();
  auto w = open();
  // mirror() has added a run to the two of the fixture; any date will do here, so the number is
  // left open.
  ASSERT_TRUE(waitFor([&] { return w->versionList()->count() > 0; }));
  w->verifyButton()->click();
  ASSERT_TRUE(w->verifying());
  w->cancelButton()->click();
  ASSERT_TRUE(verified(*w));
  EXPECT_EQ(w->statusLabel()->text(), "已取消校验");
  // The user stopped it, so no outcome dialog follows.
  EXPECT_TRUE(test::UiHome::shown().empty());
  EXPECT_EQ(config::Load().LastVerifyTime, 0);

  // Made with new and left to delete itself on closing; the QPointer shows when it is gone.
  QPointer<RestoreWindow> closed = new RestoreWindow(nullptr, backup);
  closed->show();
  ASSERT_TRUE(waitFor([&] { return closed->versionList()->count() > 0; }));
  closed->verifyButton()->click();
  ASSERT_TRUE(closed->verifying());
  closed->close();
  EXPECT_FALSE(closed->isVisible());
  ASSERT_TRUE(waitFor([&] { return closed.isNull(); }));
  EXPECT_TRUE(test::UiHome::shown().empty());
}

TEST_F(RestoreVerifyTest, AVerifyOfTheRememberedBackupIsItsLastVerifyAndOfAnotherNot) {
  config::Config cfg = config::Default();
  cfg.LastSrc = src.path();
  // Makes the fixture's backup the remembered one, which decides below whose verify is recorded.
  cfg.LastDst = backup;
  ASSERT_FALSE(cfg.Save());
  test::TempDir other;
  backup::Options o;
  // The same source at another destination: only LastDst tells the two backups apart.
  o.Src = src.path();
  o.Dst = other / "copy";
  ASSERT_FALSE(backup::Mirror(o).err);

  auto elsewhere = open(other / "copy");
  // Set up before the click, so that no signal can be missed.
  QSignalSpy otherSaid(elsewhere.get(), &RestoreWindow::verified);
  ASSERT_TRUE(dated(*elsewhere, 1));
  elsewhere->verifyButton()->click();
  ASSERT_TRUE(verified(*elsewhere));
  // The verify ran to its end, yet neither the settings nor the signal speak of it, because this
  // is not the remembered backup.
  EXPECT_EQ(config::Load().LastVerifyTime, 0);
  EXPECT_EQ(otherSaid.count(), 0);

  // "a2!" becomes "Z2!", the single problem that the settings must count below.
  damage(backup + "/proj/a.txt", 0, "Z");
  auto w = open();
  QSignalSpy said(w.get(), &RestoreWindow::verified);
  ASSERT_TRUE(dated(*w, 2));
  w->verifyButton()->click();
  ASSERT_TRUE(verified(*w));
  // Loaded anew, because `cfg` still holds the values from before the verify.
  config::Config now = config::Load();
  EXPECT_GT(now.LastVerifyTime, 0);
  EXPECT_EQ(now.LastVerifyProblems, 1);
  EXPECT_EQ(said.count(), 1);
}

}  // namespace
}  // namespace kelvo::ui
