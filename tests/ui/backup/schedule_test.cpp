// The remembered backup on a schedule, on the test's own clock: every hour while its drive is
// connected, a run missed while it was out at the next plug-in, nothing on a low battery or while
// other work runs; the age of the last backup in view and in the tray; the reminder.
#include <gtest/gtest.h>

#include "ui/backup/remembered_support.h"
#include "ui/clean/clean_tab.h"
#include "ui/desktop/tray.h"

namespace kelvo::ui {
namespace {

using namespace kelvo::ui::rtest;

constexpr std::time_t kHour = 3600, kDay = 24 * kHour;

class ScheduleTest : public AutoRunTest {
 protected:
  void SetUp() override {
    AutoRunTest::SetUp();
    cfg.AutoBackup = config::Schedule::Hourly;
  }
  // A look of the schedule at `t`, and the run it started (if any) to its end.
  void lookAt(MainWindow& w, std::time_t t) {
    now = t;
    w.autoBackup()->check();
    ASSERT_TRUE(waitFor([&] { return !w.backupTab()->running(); }));
  }
};

TEST_F(ScheduleTest, ADayOfHourlyRunsInASecond) {
  auto w = window(cfg);
  w->autoBackup()->setCountdownSeconds(0);
  int runs = 0;
  countRuns(*w, runs);
  const std::time_t start = now;
  for (std::time_t t = start; t < start + kDay; t += 60) lookAt(*w, t);
  EXPECT_EQ(runs, 24);
  EXPECT_EQ(cfg.LastRunTime, start + 23 * kHour);
  EXPECT_EQ(config::Load().LastRunTime, start + 23 * kHour);
  EXPECT_EQ(readFile(mount + "/docs/a.txt"), "hello");

  cfg.AutoBackup = config::Schedule::Daily;
  for (std::time_t t = start + kDay; t < start + 3 * kDay; t += 10 * 60) lookAt(*w, t);
  EXPECT_EQ(runs, 26);
}

TEST_F(ScheduleTest, AMissedRunIsCaughtUpAtThePlugInAndNotTwice) {
  cfg.LastRunTime = now;
  cfg.LastRunOutcome = config::RunOutcome::Done;
  plugged().clear();
  auto w = window(cfg);
  w->autoBackup()->setCountdownSeconds(0);
  int runs = 0;
  countRuns(*w, runs);
  lookAt(*w, now + 3 * kHour);  // due, but the drive is out
  EXPECT_EQ(runs, 0);
  mountEvent(*w, {fakeDrive(mount)});
  ASSERT_TRUE(waitFor([&] { return !w->backupTab()->running(); }));
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(cfg.LastRunTime, now);
  EXPECT_TRUE(
      w->backupTab()->logEntry()->toPlainText().contains("已插入备份盘 Backup，自动备份开始"));

  now += 10 * 60;  // out and in again within the hour: nothing is due
  plugIn(*w);
  lookAt(*w, now);
  EXPECT_EQ(runs, 1);
  lookAt(*w, now + kHour);
  EXPECT_EQ(runs, 2);
}

TEST_F(ScheduleTest, NothingStartsOnALowBatteryOrWhileOtherWorkRuns) {
  auto w = window(cfg);
  w->autoBackup()->setCountdownSeconds(0);
  int runs = 0;
  countRuns(*w, runs);
  power = {true, true, 15};
  lookAt(*w, now);
  EXPECT_EQ(runs, 0);
  power = {true, false, 15};  // plugged into the mains
  w->cleanTab()->setBusy(true);  // a scan runs
  lookAt(*w, now + 60);
  EXPECT_EQ(runs, 0);
  w->cleanTab()->setBusy(false);
  lookAt(*w, now + 120);
  EXPECT_EQ(runs, 1);

  // A run cancelled at its countdown waits for the next hour, not the next look.
  w->autoBackup()->setCountdownSeconds(10);
  lookAt(*w, now + kHour);
  ASSERT_TRUE(w->autoBackup()->counting());
  w->autoBackup()->noticeButton()->click();
  lookAt(*w, now + 60);
  EXPECT_FALSE(w->autoBackup()->counting());
  lookAt(*w, now + kHour);
  EXPECT_TRUE(w->autoBackup()->counting());
  w->autoBackup()->cancelCountdown();
}

TEST_F(ScheduleTest, TheAgeOfTheLastBackupIsInViewAndInTheTray) {
  auto w = window(cfg);
  AutoBackup* a = w->autoBackup();
  EXPECT_EQ(a->options()->lastLabel()->text(), "从未备份");
  a->setCountdownSeconds(0);
  lookAt(*w, now);
  EXPECT_EQ(a->options()->lastLabel()->text(), "上次备份：刚刚（成功）");
  EXPECT_EQ(w->tray()->toolTip(), "Kelvo\n上次备份：刚刚（成功）");
  cfg.AutoBackup = config::Schedule::PlugIn;  // no more runs of its own for this test
  lookAt(*w, now + 3 * kHour);
  EXPECT_EQ(a->options()->lastLabel()->text(), "上次备份：3 小时前（成功）");
  EXPECT_EQ(w->tray()->toolTip(), "Kelvo\n上次备份：3 小时前（成功）");

  // kelvo-cli backed up meanwhile, with failures: the window reads it at its next look.
  config::Config cli = config::Load();
  cli.LastRunTime = now + 60;
  cli.LastRunOutcome = config::RunOutcome::DoneWithFailures;
  cli.LastRunFailed = 2;
  ASSERT_FALSE(cli.Save());
  lookAt(*w, now + 60);
  EXPECT_EQ(a->options()->lastLabel()->text(), "上次备份：刚刚（有 2 项失败）");
}

TEST_F(ScheduleTest, AReminderOnceADayAfterAWeekWithoutABackup) {
  cfg.AutoBackup = config::Schedule::PlugIn;
  auto w = window(cfg);
  AutoBackup* a = w->autoBackup();
  const std::time_t remembered = now;
  lookAt(*w, remembered + 7 * kDay - 60);
  EXPECT_TRUE(notices().shown.empty());
  lookAt(*w, remembered + 7 * kDay);
  ASSERT_EQ(notices().shown.size(), 1u);
  EXPECT_EQ(notices().shown[0].title, "已有 7 天没有备份到“Backup”");
  EXPECT_EQ(notices().shown[0].body, "从未备份");
  EXPECT_EQ(notices().shown[0].actions, QStringList{"立即备份"});
  lookAt(*w, remembered + 7 * kDay + 12 * kHour);
  EXPECT_EQ(notices().shown.size(), 1u);  // once a day

  mountEvent(*w, {});  // the drive is out: nothing to start from the notice
  lookAt(*w, remembered + 8 * kDay);
  ASSERT_EQ(notices().shown.size(), 2u);
  EXPECT_EQ(notices().shown[1].title, "已有 8 天没有备份到“Backup”");
  EXPECT_EQ(notices().shown[1].body, "从未备份\n插入备份盘后即可备份。");
  EXPECT_TRUE(notices().shown[1].actions.isEmpty());

  mountEvent(*w, {fakeDrive(mount)});
  ASSERT_EQ(notices().shown.size(), 3u);  // the plug-in's countdown
  a->cancelCountdown();
  lookAt(*w, remembered + 9 * kDay);
  ASSERT_EQ(notices().shown.size(), 4u);
  EXPECT_EQ(notices().shown[3].title, "已有 9 天没有备份到“Backup”");
  notices().press("now");
  ASSERT_TRUE(waitFor([&] { return !w->backupTab()->running(); }));
  EXPECT_EQ(readFile(mount + "/docs/a.txt"), "hello");
  lookAt(*w, remembered + 10 * kDay);
  EXPECT_EQ(notices().shown.size(), 4u);  // backed up yesterday

  a->options()->remindDays()->setValue(1);
  lookAt(*w, remembered + 11 * kDay);
  EXPECT_EQ(notices().shown.size(), 5u);
  chooseSchedule(*a, config::Schedule::Off);  // off with the backups by themselves
  lookAt(*w, remembered + 13 * kDay);
  EXPECT_EQ(notices().shown.size(), 5u);
}

}  // namespace
}  // namespace kelvo::ui
