// The remembered backup over time, on a clock of the test's own: its runs, its age as the window
// and kelvo-cli say it, its schedule and its reminder.
#include "remember/last_run.h"

#include <gtest/gtest.h>

#include <functional>

#include "remember/remember.h"
#include "support/tempdir.h"
#include "words/last_run.h"

namespace kelvo::remember {
namespace {

using config::RunOutcome;
using config::Schedule;

// Calls that depend on the time take it as an argument, so the tests move through hours and days
// by adding to T0 and never wait or read the real clock.
constexpr std::time_t T0 = 1'750'000'000, kHour = 3600, kDay = 24 * kHour;

// The UUID is the same for every path, so two calls with different paths stand for one drive
// mounted at two places.
drives::Drive backupDrive(const std::string& path) {
  drives::Drive d;
  d.Name = "KelvoUSB";
  d.Path = path;
  d.UUID = "1234-ABCD";
  return d;
}

// Filled in by hand rather than through Remember, so no drive has to be listed. The run and verify
// times keep their defaults, which read as never, and RememberedAt gives the reminder and the
// monthly verify a start to count from.
config::Config remembered(Schedule s = Schedule::Hourly) {
  config::Config cfg;
  cfg.LastSrc = "/home/u";
  cfg.LastDstUUID = "1234-ABCD";
  cfg.LastDstLabel = "KelvoUSB";
  cfg.AutoBackup = s;
  cfg.RememberedAt = T0;
  return cfg;
}

// RecordRun stores what a run came to, and lastRunText turns that and the current time into words.
// The age is rounded down to the largest whole unit, and the outcome follows in brackets.
TEST(LastRunTest, RunsAreRecordedAndSaidAsTheWindowAndTheCommandSayThem) {
  config::Config cfg = remembered();
  EXPECT_EQ(words::lastRunText(cfg, T0), "从未备份");
  backup::Stats st;
  RecordRun(cfg, st, {}, T0);
  EXPECT_EQ(cfg.LastRunOutcome, RunOutcome::Done);
  EXPECT_EQ(cfg.LastSuccess, T0);
  // The edges matter here: 59 seconds still reads as just now, and 3 hours and 59 seconds (10859
  // s) is cut to 3 hours, not rounded up.
  struct Case {
    std::time_t later;
    const char* want;
  } ages[] = {{0, "上次备份：刚刚（成功）"},
              {59, "上次备份：刚刚（成功）"},
              {5 * 60, "上次备份：5 分钟前（成功）"},
              {3 * kHour + 59, "上次备份：3 小时前（成功）"},
              {2 * kDay, "上次备份：2 天前（成功）"}};
  for (const Case& c : ages) EXPECT_EQ(words::lastRunText(cfg, T0 + c.later), c.want) << c.later;

  st.Failed = 3;
  RecordRun(cfg, st, {}, T0 + kHour);
  EXPECT_EQ(words::lastRunText(cfg, T0 + 4 * kHour), "上次备份：3 小时前（有 3 项失败）");
  EXPECT_EQ(cfg.LastSuccess, T0 + kHour);  // a run that finished is a backup, failures and all

  // st still counts three failures, yet the text says cancelled: an error handed to RecordRun
  // outweighs the failure count.
  RecordRun(cfg, st, base::cancelledError(), T0 + 2 * kHour);
  EXPECT_EQ(words::lastRunText(cfg, T0 + 2 * kHour), "上次备份：刚刚（已取消）");
  RecordRun(cfg, st, base::Error::make("备份盘已满"), T0 + 3 * kHour);
  EXPECT_EQ(words::lastRunText(cfg, T0 + 3 * kHour), "上次备份：刚刚（出错）");
  // The cancelled and the failed run replaced the last outcome but left the success time at the
  // run that finished, one hour after T0.
  EXPECT_EQ(cfg.LastSuccess, T0 + kHour);
}

// A backup without a verify gives an empty text, unlike one without a run, which says so in words.
// Once there is a time, the problem count alone decides between intact and problems found.
TEST(LastRunTest, TheLastVerifySaysHowLongAgoAndWhatItFound) {
  config::Config cfg;
  EXPECT_EQ(words::lastVerifyText(cfg, T0), "");
  cfg.LastVerifyTime = T0;
  EXPECT_EQ(words::lastVerifyText(cfg, T0 + 12 * kDay), "上次校验：12 天前（完好）");
  cfg.LastVerifyProblems = 3;
  EXPECT_EQ(words::lastVerifyText(cfg, T0 + 2 * kHour), "上次校验：2 小时前（发现 3 项问题）");
}

// A backup is told by its source and its destination together, and changing either makes it
// another one. A slash at the end of the source makes no difference.
TEST(LastRunTest, RememberingAnotherBackupStartsItWithoutRunsAndTheSameOneKeepsThem) {
  test::TempDir mounts;
  std::vector<drives::Drive> plugged{backupDrive(mounts.dir("KelvoUSB"))};
  config::Config cfg;
  Remember(cfg, "/home/u", mounts / "KelvoUSB/kelvo", plugged, T0);
  EXPECT_EQ(cfg.RememberedAt, T0);
  // One run is put on record so that the checks below can tell a history that was kept from one
  // that was cleared.
  RecordRun(cfg, {}, {}, T0 + kHour);
  EXPECT_TRUE(IsRemembered(cfg, "/home/u/", mounts / "KelvoUSB/kelvo", plugged));
  EXPECT_FALSE(IsRemembered(cfg, "/home/u", mounts / "KelvoUSB", plugged));
  EXPECT_FALSE(IsRemembered(cfg, "/home/v", mounts / "KelvoUSB/kelvo", plugged));

  // The same pair again, two hours later: the new time is ignored, so remembering a backup
  // repeatedly can't push its start, and with it the reminder, forward.
  Remember(cfg, "/home/u", mounts / "KelvoUSB/kelvo", plugged, T0 + 2 * kHour);
  EXPECT_EQ(cfg.LastRunTime, T0 + kHour);
  EXPECT_EQ(cfg.RememberedAt, T0);

  // The same drive and source with another folder count as a new backup. Its run and success times
  // go back to 0 and its start becomes the time of this call.
  Remember(cfg, "/home/u", mounts / "KelvoUSB/other", plugged, T0 + 3 * kHour);
  EXPECT_EQ(cfg.LastRunTime, 0);
  EXPECT_EQ(cfg.LastSuccess, 0);
  EXPECT_EQ(cfg.RememberedAt, T0 + 3 * kHour);
  EXPECT_EQ(words::lastRunText(cfg, T0 + 3 * kHour), "从未备份");
}

// A destination is matched by its drive's UUID and the folder on it, not by the text of the path,
// so a verify is credited to the right backup even after the drive was mounted elsewhere.
TEST(LastRunTest, AVerifyIsTheRememberedBackupsWhereverItsDriveIsAndAnotherBackupHasNone) {
  test::TempDir mounts;
  std::vector<drives::Drive> plugged{backupDrive(mounts.dir("KelvoUSB"))};
  config::Config cfg;
  EXPECT_FALSE(IsRememberedDestination(cfg, mounts / "KelvoUSB/kelvo", plugged));
  Remember(cfg, "/home/u", mounts / "KelvoUSB/kelvo", plugged, T0);
  // The same UUID under another mount folder. With this list the old path KelvoUSB/kelvo lies on
  // no listed drive, so it no longer matches.
  std::vector<drives::Drive> elsewhere{backupDrive(mounts.dir("KelvoUSB1"))};
  struct Case {
    std::string dst;
    const std::vector<drives::Drive>* drives;
    bool want;
  } cases[] = {
      {mounts / "KelvoUSB/kelvo", &plugged, true},
      {mounts / "KelvoUSB/kelvo/", &plugged, true},
      {mounts / "KelvoUSB/./kelvo", &plugged, true},
      {mounts / "KelvoUSB1/kelvo", &elsewhere, true},  // mounted at another place this time
      {mounts / "KelvoUSB/kelvo", &elsewhere, false},
      {mounts / "KelvoUSB", &plugged, false},
      {mounts / "KelvoUSB/kelvo/sub", &plugged, false},
      {mounts / "KelvoUSB/other", &plugged, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsRememberedDestination(cfg, c.dst, *c.drives), c.want) << c.dst;
  }

  // The problems kept are the four kinds added up, less what was repaired: 2 damaged and 1 missing
  // with 1 repaired leave 2, and with all 3 repaired they leave 0.
  struct Found {
    int64_t damaged, missing, unreadable, unrecorded, repaired, want;
  } found[] = {{0, 0, 0, 0, 0, 0}, {2, 1, 0, 0, 0, 3}, {1, 0, 1, 1, 0, 3},
               {2, 1, 0, 0, 3, 0}, {2, 1, 0, 0, 1, 2}};
  for (const Found& f : found) {
    backup::VerifyResult r;
    r.Damaged = f.damaged;
    r.Missing = f.missing;
    r.Unreadable = f.unreadable;
    r.Unrecorded = f.unrecorded;
    r.Repaired = f.repaired;
    // Each record replaces the one before instead of adding to it, so the 2 problems of the last
    // row are what the text after the loop reports.
    RecordVerify(cfg, r, T0 + kDay);
    EXPECT_EQ(cfg.LastVerifyTime, T0 + kDay);
    EXPECT_EQ(cfg.LastVerifyProblems, f.want) << f.damaged << " " << f.repaired;
  }
  EXPECT_EQ(words::lastVerifyText(cfg, T0 + 2 * kDay), "上次校验：1 天前（发现 2 项问题）");

  // Remembering another backup leaves it unverified; the same one keeps its verify.
  Remember(cfg, "/home/u", mounts / "KelvoUSB/kelvo", plugged, T0 + 2 * kDay);
  EXPECT_EQ(cfg.LastVerifyTime, T0 + kDay);
  Remember(cfg, "/home/u", mounts / "KelvoUSB/other", plugged, T0 + 3 * kDay);
  EXPECT_EQ(cfg.LastVerifyTime, 0);
  EXPECT_EQ(words::lastVerifyText(cfg, T0 + 3 * kDay), "");
}

// Due only answers whether a run is owed; RecordRun is what moves the schedule on. Without it each
// further look would find the backup due again.
TEST(LastRunTest, ADayOfHourlyRunsAndADailyOneOnTheClock) {
  config::Config cfg = remembered(Schedule::Hourly);
  int runs = 0;
  // The look at T0 is due because no run is on record, and after that one look in sixty is: 1440
  // looks give 24 runs, the last at T0 + 23 hours.
  for (std::time_t t = T0; t < T0 + kDay; t += 60) {  // a look every minute for a day
    if (!Due(cfg, t)) continue;
    ++runs;
    RecordRun(cfg, {}, {}, t);
  }
  EXPECT_EQ(runs, 24);

  cfg.AutoBackup = Schedule::Daily;
  EXPECT_FALSE(Due(cfg, cfg.LastRunTime + 23 * kHour));
  EXPECT_TRUE(Due(cfg, cfg.LastRunTime + kDay));
  // The last run now lies two days ahead of the clock. Waiting for the clock to pass it would stop
  // backups for days, so such a time counts as due.
  EXPECT_TRUE(Due(cfg, cfg.LastRunTime - 2 * kDay));  // the clock was set far back
  // These two schedules are never due by the clock, however long ago the last run was.
  for (Schedule s : {Schedule::PlugIn, Schedule::Off}) {
    cfg.AutoBackup = s;
    EXPECT_FALSE(Due(cfg, cfg.LastRunTime + 30 * kDay)) << words::scheduleName(s);
  }
  config::Config incomplete = remembered();
  incomplete.LastSrc.clear();
  EXPECT_FALSE(Due(incomplete, T0));
}

// The month is counted from the last verify, or from RememberedAt when there was none. A verify on
// day 10 is thus due again on day 40, while one on day 23 is not yet due on day 30. A verify time
// far in the future counts as due, as it does for runs.
TEST(LastRunTest, TheBackupVerifiesItselfOnceAMonthWhileTheSettingIsOn) {
  config::Config cfg = remembered();
  struct Case {
    const char* what;
    std::function<void(config::Config&)> set;
    std::time_t at;
    bool due;
  } cases[] = {
      {"remembered a day ago", [](config::Config&) {}, T0 + kDay, false},
      {"remembered a month ago, never verified", [](config::Config&) {}, T0 + 30 * kDay, true},
      {"verified a week ago",
       [](config::Config& c) { c.LastVerifyTime = T0 + 23 * kDay; }, T0 + 30 * kDay, false},
      {"verified a month ago",
       [](config::Config& c) { c.LastVerifyTime = T0 + 10 * kDay; }, T0 + 40 * kDay, true},
      {"the setting off", [](config::Config& c) { c.AutoVerify = false; }, T0 + 90 * kDay, false},
      {"nothing remembered", [](config::Config& c) { c.LastSrc.clear(); }, T0 + 90 * kDay, false},
      {"the clock set back a year",
       [](config::Config& c) { c.LastVerifyTime = T0 + 400 * kDay; }, T0 + 30 * kDay, true},
  };
  for (const Case& c : cases) {
    // Each case changes a copy, so no setting carries over into the next one.
    config::Config each = cfg;
    c.set(each);
    EXPECT_EQ(VerifyDue(each, c.at), c.due) << c.what;
  }
}

// ReminderDue gives the number of whole days without a backup, or a false value when no reminder
// is owed. One second short of the seventh day is still too early.
TEST(LastRunTest, AReminderOnceADayAfterTheDaysWithoutABackup) {
  config::Config cfg = remembered(Schedule::PlugIn);
  RecordRun(cfg, {}, {}, T0);
  EXPECT_FALSE(ReminderDue(cfg, T0 + 7 * kDay - 1));
  ASSERT_EQ(ReminderDue(cfg, T0 + 7 * kDay), 7);
  // The time of the reminder is stored here by the test. From then on the next one waits a full
  // day, though the seven days have long passed.
  cfg.LastReminder = T0 + 7 * kDay;
  EXPECT_FALSE(ReminderDue(cfg, T0 + 8 * kDay - 1));
  EXPECT_EQ(ReminderDue(cfg, T0 + 8 * kDay), 8);
  RecordRun(cfg, {}, base::Error::make("x"), T0 + 8 * kDay);  // a run that failed is no backup
  // Counted from the success at T0, not from the failed run a day ago, so it is 9 days and not 1.
  EXPECT_EQ(ReminderDue(cfg, T0 + 9 * kDay), 9);

  // On day 9 the unchanged backup would be reminded of, so each row shows that its one change is
  // enough to keep the reminder away.
  struct Case {
    const char* what;
    void (*change)(config::Config&);
  } off[] = {
      {"reminders off", [](config::Config& c) { c.Remind = false; }},
      {"backups by themselves off", [](config::Config& c) { c.AutoBackup = Schedule::Off; }},
      {"nothing remembered", [](config::Config& c) { c.LastSrc.clear(); }},
      {"a backup just now", [](config::Config& c) { c.LastSuccess = T0 + 9 * kDay; }},
      {"a file that knows no start", [](config::Config& c) { c.LastSuccess = c.RememberedAt = 0; }},
  };
  for (const Case& c : off) {
    config::Config changed = cfg;
    // Cleared so that an earlier reminder can't be the reason for the silence.
    changed.LastReminder = 0;
    c.change(changed);
    EXPECT_FALSE(ReminderDue(changed, T0 + 9 * kDay)) << c.what;
  }
  // Without any success the days are counted from RememberedAt, so a backup that never ran is
  // reminded of as well.
  config::Config never = remembered(Schedule::Daily);  // remembered, never backed up
  EXPECT_EQ(ReminderDue(never, T0 + 7 * kDay), 7);
  never.RemindDays = 3;
  EXPECT_EQ(ReminderDue(never, T0 + 3 * kDay), 3);
}

}  // namespace
}  // namespace kelvo::remember
