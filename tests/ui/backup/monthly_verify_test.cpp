// The remembered backup reads itself back once a month while its drive is connected, on the
// test's own clock: quietly when it is sound, with a notification and the outcome in the backup
// view when it is not; never beside other work, with its drive out, or with the setting off.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ui/backup/remembered_support.h"
#include "ui/clean/clean_tab.h"

namespace kelvo::ui {
namespace {

using namespace kelvo::ui::rtest;

constexpr std::time_t kVerifyDay = 24 * 3600;

class MonthlyVerifyTest : public AutoRunTest {
 protected:
  std::unique_ptr<MainWindow> w;
  int verifies = 0;  // verifies of the remembered backup recorded
  std::time_t start = now;

  // The window over a first backup of the remembered backup.
  void open() {
    w = window(cfg);
    QObject::connect(w->backupTab(), &BackupTab::verified, [this] { ++verifies; });
    w->backupTab()->startRemembered();
    ASSERT_TRUE(waitFor([&] { return !w->backupTab()->running(); }));
    ASSERT_TRUE(exists(mount + "/docs/a.txt"));
    test::UiHome::shown().clear();
  }
  // A look of the automatic backup at `t`, and the verify it started (if any) to its end.
  void lookAt(std::time_t t) {
    now = t;
    w->autoBackup()->check();
    ASSERT_TRUE(waitFor([&] { return !w->backupTab()->running(); }));
  }
  QString logText() const { return w->backupTab()->logEntry()->toPlainText(); }
  // The notices of damage among those shown (the reminder of an old backup says its own).
  static std::vector<desktop::NoticeTestHooks::Shown> damageNotices() {
    std::vector<desktop::NoticeTestHooks::Shown> out;
    for (const auto& n : notices().shown) {
      if (n.title.contains("校验")) out.push_back(n);
    }
    return out;
  }
};

TEST_F(MonthlyVerifyTest, ASoundBackupVerifiesItselfOnceAMonthAndSaysNothing) {
  ASSERT_TRUE(cfg.AutoVerify);  // on by default
  open();
  lookAt(start + 29 * kVerifyDay);
  EXPECT_EQ(verifies, 0);
  lookAt(start + 30 * kVerifyDay);
  EXPECT_EQ(verifies, 1);
  EXPECT_EQ(cfg.LastVerifyTime, start + 30 * kVerifyDay);
  EXPECT_EQ(cfg.LastVerifyProblems, 0);
  EXPECT_EQ(config::Load().LastVerifyTime, start + 30 * kVerifyDay);
  EXPECT_TRUE(logText().contains("按月自动校验开始")) << logText().toStdString();
  EXPECT_TRUE(w->autoBackup()->options()->lastLabel()->text().contains("上次校验：刚刚（完好）"))
      << w->autoBackup()->options()->lastLabel()->text().toStdString();
  EXPECT_TRUE(test::UiHome::shown().empty());
  EXPECT_TRUE(damageNotices().empty());

  for (std::time_t day = 31; day < 60; day += 7) lookAt(start + day * kVerifyDay);
  EXPECT_EQ(verifies, 1);
  lookAt(start + 60 * kVerifyDay);
  EXPECT_EQ(verifies, 2);
}

TEST_F(MonthlyVerifyTest, DamageIsNotifiedAndShownInTheBackupView) {
  open();
  // One byte changed on the drive, its size and time kept: no run would see it.
  const std::string copy = mount + "/docs/a.txt";
  struct stat st {};
  ASSERT_EQ(::stat(copy.c_str(), &st), 0);
  int fd = ::open(copy.c_str(), O_WRONLY);
  ASSERT_EQ(::pwrite(fd, "J", 1, 0), 1);
  ::close(fd);
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, copy.c_str(), times, 0), 0);

  lookAt(start + 30 * kVerifyDay);
  EXPECT_EQ(verifies, 1);
  EXPECT_EQ(cfg.LastVerifyProblems, 1);
  const auto said = damageNotices();
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0].title, "备份“Backup”校验发现问题");
  EXPECT_TRUE(said[0].body.contains("损坏 1 个")) << said[0].body.toStdString();
  EXPECT_EQ(said[0].actions, QStringList{"查看"});
  EXPECT_TRUE(logText().contains("已损坏：docs/a.txt")) << logText().toStdString();
  EXPECT_TRUE(w->backupTab()->statLabel()->text().contains("损坏 1 个"));
  EXPECT_TRUE(test::UiHome::shown().empty()) << "no dialog waits for a verify nobody started";
  EXPECT_FALSE(w->isVisible());
  notices().press("show");
  EXPECT_TRUE(w->isVisible());
}

TEST_F(MonthlyVerifyTest, NeverWithTheSettingOffTheDriveOutOrBesideOtherWork) {
  open();
  w->autoBackup()->options()->verifyCheck()->setChecked(false);
  EXPECT_FALSE(config::Load().AutoVerify);
  lookAt(start + 30 * kVerifyDay);
  EXPECT_EQ(verifies, 0);
  w->autoBackup()->options()->verifyCheck()->setChecked(true);

  mountEvent(*w, {});  // the drive is out
  lookAt(start + 31 * kVerifyDay);
  EXPECT_EQ(verifies, 0);
  mountEvent(*w, {fakeDrive(mount)});
  ASSERT_TRUE(waitFor([&] { return !w->backupTab()->running(); }));

  power = {true, true, 15};
  lookAt(start + 32 * kVerifyDay);
  power = {true, false, 100};
  w->cleanTab()->setBusy(true);  // a scan runs
  lookAt(start + 33 * kVerifyDay);
  w->cleanTab()->setBusy(false);
  EXPECT_EQ(verifies, 0);
  EXPECT_FALSE(logText().contains("按月自动校验开始"));

  // A verify by hand under way: the monthly one does not start beside it, and is not due after.
  w->backupTab()->verifyButton()->click();
  ASSERT_TRUE(w->backupTab()->running());
  w->autoBackup()->check();
  ASSERT_TRUE(waitFor([&] { return !w->backupTab()->running(); }));
  EXPECT_EQ(verifies, 1);
  lookAt(start + 34 * kVerifyDay);
  EXPECT_EQ(verifies, 1);
  EXPECT_FALSE(logText().contains("按月自动校验开始"));
}

}  // namespace
}  // namespace kelvo::ui
