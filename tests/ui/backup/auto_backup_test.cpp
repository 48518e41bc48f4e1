// The remembered backup in the window: made with "记住此备份" and never by a run by hand, run by
// itself when its drive is plugged in (and only then), its countdown where the user is; the drive
// ejected; the window's size and the login item.
#include "ui/backup/auto_backup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QTabWidget>
#include <algorithm>
#include <cctype>
#include <filesystem>

#include "backup/lock.h"
#include "remember/remember.h"
#include "support/drive_image.h"
#include "ui/backup/remembered_support.h"
#include "ui/clean/clean_tab.h"
#include "ui/desktop/tray.h"
#include "ui/settings/autostart.h"
#include "words/say.h"

namespace kelvo::ui {
namespace {

using namespace kelvo::ui::rtest;

TEST_F(RememberedTest, RememberedWhenAskedAndRestoredWithItsDriveByUUID) {
  config::Config cfg = config::Load();
  {
    auto w = window(cfg);
    BackupTab* b = w->backupTab();
    EXPECT_EQ(b->dstSelect()->currentText(), "Backup（exFAT，剩余 3.0 MiB）");
    EXPECT_EQ(w->autoBackup()->options()->lastLabel()->text(), "还没有记住的备份");
    b->srcEntry()->setText(QString::fromStdString(src.path()));
    b->excludeJunk()->setChecked(false);
    b->verifyHash()->setChecked(true);
    b->excludeEntry()->setPlainText("*.tmp\n\n  cache ");
    ui::dialogs::testHooks().folders = {QString::fromStdString(mount + "/kelvo")};
    b->browseDst()->click();
    b->rememberButton()->click();
    EXPECT_TRUE(b->logEntry()->toPlainText().contains(
        "已记住此备份：" + QString::fromStdString(src.path()) + " → “Backup”/kelvo"));
    EXPECT_EQ(w->autoBackup()->options()->lastLabel()->text(), "从未备份");
    b->startButton()->click();
    ASSERT_TRUE(waitFor([&] { return !b->running(); }));
    EXPECT_EQ(readFile(mount + "/kelvo/docs/a.txt"), "hello");
    EXPECT_EQ(w->autoBackup()->options()->lastLabel()->text(), "上次备份：刚刚（成功）");
  }
  config::Config saved = config::Load();
  EXPECT_EQ(saved.LastSrc, src.path());
  EXPECT_EQ(saved.LastDstUUID, "1234-ABCD");
  EXPECT_EQ(saved.LastDstFolder, "kelvo");
  EXPECT_FALSE(saved.ExcludeJunk);
  EXPECT_TRUE(saved.VerifyHash);
  EXPECT_EQ(saved.BackupExcludes, (std::vector<std::string>{"*.tmp", "cache"}));
  EXPECT_EQ(saved.LastRunTime, now);
  EXPECT_EQ(saved.LastRunOutcome, config::RunOutcome::Done);

  plugged().clear();  // the next start, without the drive
  auto w = window(saved);
  BackupTab* b = w->backupTab();
  EXPECT_EQ(b->srcEntry()->text(), QString::fromStdString(src.path()));
  EXPECT_FALSE(b->excludeJunk()->isChecked());
  EXPECT_TRUE(b->verifyHash()->isChecked());
  EXPECT_EQ(b->excludeEntry()->toPlainText(), "*.tmp\ncache");
  EXPECT_EQ(b->dstSelect()->currentText(), "Backup（未连接）");
  EXPECT_EQ(b->dstPath(), "");
  EXPECT_FALSE(b->ejectButton()->isEnabled());
  test::UiHome::shown().clear();
  b->startButton()->click();
  ASSERT_EQ(test::UiHome::shown().size(), 1u);
  EXPECT_EQ(test::UiHome::shown()[0].text, "备份盘“Backup”未连接，请插入后再开始备份。");

  kelvo::test::TempDir elsewhere;  // plugged in again, at another mount point
  mountEvent(*w, {fakeDrive(elsewhere.path())});
  EXPECT_EQ(b->dstPath(), elsewhere / "kelvo");
  EXPECT_EQ(b->dstLabel()->text(), QString::fromStdString("目标：" + elsewhere / "kelvo"));
  EXPECT_TRUE(b->ejectButton()->isEnabled());
}

TEST_F(AutoRunTest, PluggingInCountsDownThenBacksUpOnce) {
  plugged().clear();
  auto w = window(cfg);  // started without the drive
  AutoBackup* a = w->autoBackup();
  a->setCountdownSeconds(1);
  EXPECT_FALSE(a->counting());
  mountEvent(*w, {fakeDrive(mount)});
  ASSERT_TRUE(a->counting());
  EXPECT_FALSE(a->notice()->isHidden());
  EXPECT_EQ(a->noticeLabel()->text(), "已插入备份盘“Backup”，1 秒后开始自动备份。");
  EXPECT_EQ(a->noticeButton()->text(), "取消");
  mountEvent(*w, {fakeDrive(mount)});  // the same mount seen again: no second countdown
  ASSERT_TRUE(waitFor([&] { return w->backupTab()->running(); }));
  ASSERT_TRUE(waitFor([&] { return !w->backupTab()->running(); }));
  EXPECT_EQ(readFile(mount + "/docs/a.txt"), "hello");
  EXPECT_TRUE(
      w->backupTab()->logEntry()->toPlainText().contains("已插入备份盘 Backup，自动备份开始"));
  EXPECT_TRUE(w->notificationSent());  // the window is not in front
  EXPECT_TRUE(w->lastNotification().startsWith("备份完成\n备份完成：复制 1 个文件"));
  EXPECT_TRUE(w->lastNotification().contains("可以在 Kelvo 中弹出“Backup”后拔出"));
  EXPECT_FALSE(a->counting());
  QTest::qWait(1200);
  EXPECT_FALSE(w->backupTab()->running());  // once
  EXPECT_EQ(config::Load().LastRunOutcome, config::RunOutcome::Done);
}

TEST_F(AutoRunTest, NothingStartsWhenCancelledOffBusyOnBatteryOrIncomplete) {
  auto w = window(cfg);
  AutoBackup* a = w->autoBackup();
  a->setCountdownSeconds(1);
  plugIn(*w);
  ASSERT_TRUE(a->counting());
  a->noticeButton()->click();
  EXPECT_FALSE(a->counting());
  EXPECT_TRUE(a->notice()->isHidden());
  plugIn(*w);
  mountEvent(*w, {});  // pulled out during the countdown
  EXPECT_FALSE(a->counting());

  w->cleanTab()->setMoving(true);  // a move to the Trash is under way
  plugIn(*w);
  EXPECT_FALSE(a->counting());
  EXPECT_EQ(a->noticeLabel()->text(),
            "已插入备份盘“Backup”，但另一项任务正在进行，本次不自动备份。");
  w->cleanTab()->setMoving(false);

  power = {true, true, 19};
  plugIn(*w);
  EXPECT_FALSE(a->counting());
  EXPECT_EQ(a->noticeLabel()->text(), "已插入备份盘“Backup”，但电池电量低于 20%，本次不自动备份。");
  power = {true, true, 20};
  plugIn(*w);
  EXPECT_TRUE(a->counting());
  a->cancelCountdown();

  chooseSchedule(*a, config::Schedule::Off);
  EXPECT_EQ(config::Load().AutoBackup, config::Schedule::Off);
  EXPECT_FALSE(a->options()->remindCheck()->isEnabled());  // reminders go with it
  plugIn(*w);
  EXPECT_FALSE(a->counting());
  chooseSchedule(*a, config::Schedule::PlugIn);
  cfg.LastSrc.clear();
  plugIn(*w);
  EXPECT_FALSE(a->counting());
  QTest::qWait(1200);
  EXPECT_FALSE(exists(mount + "/docs"));
  EXPECT_TRUE(w->backupTab()->logEntry()->toPlainText().contains("已取消本次自动备份"));
}

// Only the remembered drive's UUID appearing in a mount event where it was absent is a plug-in:
// not a run by hand to another drive, not another drive's event, not a refresh or a timer.
TEST_F(AutoRunTest, APlugInIsAPlugIn) {
  kelvo::test::TempDir other, third;
  plugged() = {fakeDrive(mount), fakeDrive(other.path(), "Other", "5555-0000")};
  auto w = window(cfg);
  AutoBackup* a = w->autoBackup();
  BackupTab* b = w->backupTab();
  b->dstSelect()->setCurrentIndex(1);  // a backup by hand onto the other drive
  b->onDstSelect(b->dstSelect()->currentText());
  ASSERT_EQ(b->dstPath(), other.path());
  b->startButton()->click();
  ASSERT_TRUE(waitFor([&] { return !b->running(); }));
  EXPECT_EQ(readFile(other / "docs/a.txt"), "hello");
  EXPECT_FALSE(a->counting());
  config::Config saved = config::Load();
  EXPECT_EQ(cfg.LastDstUUID, "1234-ABCD");  // the remembered backup is as it was
  EXPECT_EQ(saved.LastRunTime, 0);          // and that run was none of its runs

  mountEvent(*w, {fakeDrive(mount), fakeDrive(other.path(), "Other", "5555-0000"),
                  fakeDrive(third.path(), "Third", "7777-0000")});
  EXPECT_FALSE(a->counting());
  b->refreshButton()->click();
  EXPECT_FALSE(a->counting());
  a->check();
  EXPECT_FALSE(a->counting());
  drives::Drive unread = fakeDrive(mount);
  unread.UUID.clear();  // its UUID could not be read for a moment
  const drives::Drive otherDrive = fakeDrive(other.path(), "Other", "5555-0000");
  mountEvent(*w, {unread, otherDrive});
  mountEvent(*w, {fakeDrive(mount), otherDrive});
  EXPECT_FALSE(a->counting());
  QTest::qWait(50);
  EXPECT_FALSE(b->running());

  b->rememberButton()->click();  // the other drive, now remembered: it was there already
  EXPECT_EQ(cfg.LastDstUUID, "5555-0000");
  EXPECT_FALSE(a->counting());
  // The run by hand to it just now was a run of this backup: it has been backed up.
  EXPECT_EQ(a->options()->lastLabel()->text(), "上次备份：刚刚（成功）");
  EXPECT_EQ(config::Load().LastRunOutcome, config::RunOutcome::Done);
  mountEvent(*w, {fakeDrive(mount)});
  mountEvent(*w, {fakeDrive(mount), otherDrive});
  EXPECT_TRUE(a->counting());
  EXPECT_EQ(a->noticeLabel()->text(), "已插入备份盘“Other”，10 秒后开始自动备份。");
  a->cancelCountdown();
}

// A one-off run by hand, ticked differently and onto another drive, is no change of the
// remembered backup: neither in the settings nor in what a run of it does; "记住此备份" is.
TEST_F(AutoRunTest, ARunByHandNeverChangesTheRememberedOptions) {
  kelvo::test::TempDir other;
  plugged() = {fakeDrive(mount), fakeDrive(other.path(), "Other", "5555-0000")};
  ASSERT_FALSE(cfg.Save());
  auto w = window(cfg);
  BackupTab* b = w->backupTab();
  b->dstSelect()->setCurrentIndex(1);
  b->onDstSelect(b->dstSelect()->currentText());
  b->srcEntry()->setText(QString::fromStdString(src.path()));
  b->deleteStale()->setChecked(true);
  b->excludeJunk()->setChecked(false);
  b->verifyHash()->setChecked(true);
  b->startButton()->click();
  ASSERT_TRUE(waitFor([&] { return !b->running(); }));
  ASSERT_EQ(readFile(other / "docs/a.txt"), "hello");

  for (const config::Config& c : {cfg, config::Load()}) {
    EXPECT_FALSE(c.DeleteStale);
    EXPECT_TRUE(c.ExcludeJunk);
    EXPECT_FALSE(c.VerifyHash);
    EXPECT_EQ(c.LastDstUUID, "1234-ABCD");
    // The form's own ticks are kept for its next start.
    EXPECT_TRUE(c.Form.DeleteStale);
    EXPECT_FALSE(c.Form.ExcludeJunk);
  }
  config::Config saved = config::Load();
  std::expected<backup::Options, base::Error> o = remember::Prepare(saved, plugged());
  ASSERT_TRUE(o.has_value());
  EXPECT_FALSE(o->DeleteStale);
  EXPECT_EQ(o->Dst, mount);

  b->rememberButton()->click();  // now the form is the remembered backup, ticks and all
  EXPECT_TRUE(config::Load().DeleteStale);
  EXPECT_EQ(config::Load().LastDstUUID, "5555-0000");
}

// The heading over the options says whose they are: the remembered backup's while the form is
// that backup (source, drive, ticks and exclusions; also with its drive unplugged), a run by
// hand's alone as soon as any of them differs, the remembered backup's again after "记住此备份".
TEST_F(AutoRunTest, TheOptionsSayWhetherTheyAreTheRememberedBackupsOrARunByHands) {
  kelvo::test::TempDir other;
  plugged() = {fakeDrive(mount), fakeDrive(other.path(), "Other", "5555-0000")};
  auto w = window(cfg);
  BackupTab* b = w->backupTab();
  auto chooseDrive = [&](int at) {
    b->dstSelect()->setCurrentIndex(at);
    b->onDstSelect(b->dstSelect()->currentText());
  };
  const QString remembered = "记住的备份的选项";
  const QString otherPlace = "本次手动备份的选项（不会改变记住的备份）";
  const QString otherOptions = "本次手动备份的选项（与记住的备份的选项不同）";
  const QString rules = b->excludeEntry()->toPlainText();
  struct Change {
    const char* what;
    std::function<void()> make, undo;
    QString says;
  } changes[] = {
      {"another drive", [&] { chooseDrive(1); }, [&] { chooseDrive(0); }, otherPlace},
      {"another source", [&] { b->srcEntry()->setText(QString::fromStdString(other.path())); },
       [&] { b->srcEntry()->setText(QString::fromStdString(src.path())); }, otherPlace},
      {"deletions ticked", [&] { b->deleteStale()->setChecked(true); },
       [&] { b->deleteStale()->setChecked(false); }, otherOptions},
      {"junk unticked", [&] { b->excludeJunk()->setChecked(false); },
       [&] { b->excludeJunk()->setChecked(true); }, otherOptions},
      {"an exclusion added", [&] { b->excludeEntry()->setPlainText(rules + "\n*.tmp"); },
       [&] { b->excludeEntry()->setPlainText(rules + "\n  \n"); }, otherOptions},
  };
  ASSERT_EQ(b->optionsOwner()->text(), remembered);
  for (const Change& c : changes) {
    c.make();
    EXPECT_EQ(b->optionsOwner()->text(), c.says) << c.what;
    EXPECT_FALSE(b->optionsOwner()->toolTip().isEmpty()) << c.what;
    c.undo();
    EXPECT_EQ(b->optionsOwner()->text(), remembered) << c.what;
  }

  mountEvent(*w, {fakeDrive(other.path(), "Other", "5555-0000")});
  ASSERT_EQ(b->dstSelect()->currentText(), "Backup（未连接）");
  EXPECT_EQ(b->optionsOwner()->text(), remembered);

  chooseDrive(0);  // Other, the only drive now
  b->deleteStale()->setChecked(true);
  EXPECT_EQ(b->optionsOwner()->text(), otherPlace);
  b->rememberButton()->click();
  EXPECT_EQ(b->optionsOwner()->text(), remembered);

  config::Config none = config::Default();
  auto fresh = window(none);
  EXPECT_EQ(fresh->backupTab()->optionsOwner()->text(), "本次手动备份的选项（还没有记住的备份）");
}

// A run by itself writes to the remembered drive whatever the form shows (here another drive,
// left there by a run by hand): its notification names that drive, and its outcome's "弹出"
// ejects that drive.
TEST_F(AutoRunTest, AfterARunByItselfItsOwnDriveIsNamedAndEjected) {
  test::ScopedEnv bus("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/kelvo");
  kelvo::test::TempDir other;
  const drives::Drive otherDrive = fakeDrive(other.path(), "Other", "5555-0000");
  plugged() = {otherDrive};
  auto w = window(cfg);
  AutoBackup* a = w->autoBackup();
  a->setCountdownSeconds(0);
  BackupTab* b = w->backupTab();
  b->dstSelect()->setCurrentIndex(0);
  b->onDstSelect(b->dstSelect()->currentText());
  b->srcEntry()->setText(QString::fromStdString(src.path()));
  b->startButton()->click();  // by hand, onto the other drive
  ASSERT_TRUE(waitFor([&] { return !b->running(); }));
  ASSERT_EQ(b->dstPath(), other.path());

  mountEvent(*w, {otherDrive, fakeDrive(mount)});  // the remembered drive: a run by itself
  ASSERT_TRUE(waitFor([&] { return !b->running() && exists(mount + "/docs/a.txt"); }));
  EXPECT_EQ(b->dstPath(), other.path());  // the form as the user left it
  EXPECT_TRUE(w->lastNotification().contains("可以在 Kelvo 中弹出“Backup”后拔出"))
      << w->lastNotification();

  w->show();
  test::UiHome::shown().clear();
  ui::dialogs::testHooks().confirms = {true};  // "弹出"
  a->startNow();
  ASSERT_TRUE(waitFor([&] { return !b->running(); }));
  ASSERT_FALSE(test::UiHome::shown().empty());
  EXPECT_EQ(test::UiHome::shown().front().action, "弹出");
  EXPECT_TRUE(
      b->logEntry()->toPlainText().contains(QString::fromStdString("弹出 Backup（" + mount + "）")))
      << b->logEntry()->toPlainText();
  EXPECT_FALSE(b->logEntry()->toPlainText().contains("弹出 Other"));
}

// Hidden in the tray, how a run ended is the desktop notification alone, whatever it has to say
// (a note, failures, a cancellation): no dialog waits behind the hidden window, its "弹出" for a
// drive the user does not see. The notification carries the notes; the log keeps everything.
TEST_F(AutoRunTest, HiddenInTheTrayARunEndsWithANotificationAndNoDialog) {
  // A source readable by anyone makes a backup readable by anyone: the run ends with a note.
  ASSERT_EQ(::chmod(src.path().c_str(), 0755), 0);
  auto w = window(cfg);
  BackupTab* b = w->backupTab();
  ASSERT_FALSE(w->isVisible());
  struct Case {
    const char* what;
    std::function<void()> before, during;
    QString title, said;
  } cases[] = {
      {"a note", [] {}, [] {}, "备份完成",
       QString::fromStdString("备份位置对其他用户可读：" + mount)},
      {"a failure", [&] { ASSERT_EQ(::mkfifo((src / "pipe").c_str(), 0644), 0); }, [] {},
       "备份完成，但有 1 项失败", "失败 1 个"},
      {"cancelled", [&] { src.file("big", std::string(16 << 20, 'b')); }, [&] { b->cancelRun(); },
       "备份已取消", "已完成的文件保留"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.before();
    test::UiHome::shown().clear();
    b->startRemembered();
    c.during();
    ASSERT_TRUE(waitFor([&] { return !b->running(); }));
    EXPECT_TRUE(w->lastNotification().startsWith(c.title + "\n")) << w->lastNotification();
    EXPECT_TRUE(w->lastNotification().contains(c.said)) << w->lastNotification();
    for (const auto& shown : test::UiHome::shown()) ADD_FAILURE() << shown.title;
    EXPECT_FALSE(w->isVisible());
  }
}

TEST_F(AutoRunTest, TheCountdownGoesToTheDesktopWhenTheWindowIsHidden) {
  plugged().clear();
  auto w = window(cfg);  // in the tray: never shown
  AutoBackup* a = w->autoBackup();
  plugIn(*w);
  ASSERT_TRUE(a->counting());
  ASSERT_EQ(notices().shown.size(), 1u);
  EXPECT_EQ(notices().shown[0].title, "Kelvo 自动备份");
  EXPECT_EQ(notices().shown[0].body, "已插入备份盘“Backup”，10 秒后开始自动备份。");
  EXPECT_EQ(notices().shown[0].actions, (QStringList{"立即备份", "取消"}));
  EXPECT_EQ(w->tray()->toolTip(), "Kelvo：10 秒后自动备份到“Backup”");

  notices().press("cancel");
  EXPECT_FALSE(a->counting());
  EXPECT_FALSE(notices().up);
  EXPECT_TRUE(w->backupTab()->logEntry()->toPlainText().contains("已取消本次自动备份"));
  EXPECT_EQ(w->tray()->toolTip(), "Kelvo\n从未备份");
  QTest::qWait(50);
  EXPECT_FALSE(w->backupTab()->running());

  plugIn(*w);
  ASSERT_EQ(notices().shown.size(), 2u);
  notices().press("now");
  EXPECT_FALSE(a->counting());
  EXPECT_TRUE(w->backupTab()->running());  // at once
  ASSERT_TRUE(waitFor([&] { return !w->backupTab()->running(); }));
  EXPECT_EQ(readFile(mount + "/docs/a.txt"), "hello");
  EXPECT_FALSE(w->isVisible());
  // The desktop notification says it: no dialog waits behind the hidden window, one per run.
  for (const auto& shown : test::UiHome::shown()) EXPECT_NE(shown.title, "备份完成");

  notices().available = false;  // a desktop without notifications: the window shows it
  plugIn(*w);
  EXPECT_TRUE(a->counting());
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(static_cast<QTabWidget*>(w->centralWidget())->currentWidget(), w->backupTab());
  EXPECT_FALSE(a->notice()->isHidden());
  a->noticeButton()->click();
  EXPECT_FALSE(a->counting());
}

TEST_F(AutoRunTest, ARunByItselfThatFindsAnotherRunWritingStaysQuiet) {
  auto w = window(cfg);
  AutoBackup* a = w->autoBackup();
  a->setCountdownSeconds(0);
  int fd = ::open(mount.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  {
    auto held = backup::DestinationLock::take(fd, mount);  // kelvo-cli, say, is writing there
    ASSERT_TRUE(held);
    test::UiHome::shown().clear();
    plugIn(*w);
    ASSERT_TRUE(waitFor([&] { return !w->backupTab()->running(); }));
    EXPECT_TRUE(w->backupTab()->logEntry()->toPlainText().contains(
        "本次不自动备份：另一个备份正在写入此位置（进程 " + QString::number(::getpid())));
    EXPECT_TRUE(test::UiHome::shown().empty());
    EXPECT_EQ(config::Load().LastRunTime, 0);  // that other run is the one to record
  }
  ::close(fd);
  plugIn(*w);
  ASSERT_TRUE(waitFor([&] { return exists(mount + "/docs/a.txt") && !w->backupTab()->running(); }));
}

TEST_F(AutoRunTest, MountingTheRememberedImageStartsTheBackupWithoutARefresh) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a drive image needs root";
  std::string user = "kelvo-ui-" + std::to_string(::getpid());
  test::ScopedEnv u("USER", user.c_str());
  std::string place = "/media/" + user + "/Backup";
  std::filesystem::create_directories(place);
  struct Cleanup {
    std::string dir;
    ~Cleanup() { test::removeTree(dir); }
  } cleanup{"/media/" + user};
  test::DriveImage drive(test::DriveImage::Kind::Ext4, 32, "Backup", place);
  if (!drive.skipReason.empty()) GTEST_SKIP() << drive.skipReason;
  cfg.LastDstUUID = drive.uuid();
  cfg.LastDstFolder = "kelvo";
  // The real drive list, of the test's own mount folder only.
  struct OwnFolder {
    explicit OwnFolder(const std::string& folder) {
      drives::SetListForTests({});
      drives::SetMountFoldersForTests({folder});
    }
    ~OwnFolder() {
      drives::SetMountFoldersForTests({});
      drives::SetListForTests([] { return std::vector<drives::Drive>{}; });
    }
  } own("/media/" + user);
  std::unique_ptr<MainWindow> w(newMainWindow(cfg));
  w->autoBackup()->setPowerSource([this] { return power; });
  w->autoBackup()->setCountdownSeconds(1);
  w->startDesktop();  // what the window does once it is on screen: the mount watch starts
  EXPECT_EQ(w->backupTab()->dstPath(), place + "/kelvo");
  QTest::qWait(300);
  EXPECT_FALSE(w->autoBackup()->counting());  // in already at the start: no plug-in
  drive.unmount();
  ASSERT_TRUE(
      waitFor([&] { return w->backupTab()->dstSelect()->currentText() == "Backup（未连接）"; }));
  ASSERT_TRUE(drive.mountAt());
  ASSERT_TRUE(waitFor([&] { return w->autoBackup()->counting(); }));
  EXPECT_EQ(w->backupTab()->dstPath(), place + "/kelvo");
  ASSERT_TRUE(
      waitFor([&] { return exists(place + "/kelvo/docs/a.txt") && !w->backupTab()->running(); }));
}

TEST(EjectTest, UDisksErrorsSayWhyInChinese) {
  struct Case {
    const char* error;
    const char* want;
  } cases[] = {
      {"org.freedesktop.DBus.Error.ServiceUnknown",
       "udisks2 未运行，无法弹出“U盘”。请在文件管理器中弹出，或在终端里卸载它。"},
      {"org.freedesktop.UDisks2.Error.DeviceBusy",
       "“U盘”正在被使用，无法弹出。请关闭其中打开的文件和窗口后再试。"},
      {"org.freedesktop.UDisks2.Error.NotAuthorizedCanObtain", "没有弹出“U盘”的权限。"},
      {"org.freedesktop.UDisks2.Error.Failed", "无法弹出“U盘”：detail"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(desktop::ejectFailure(c.error, "detail", "U盘"), c.want) << c.error;
  }
}

TEST_F(RememberedTest, EjectingWithoutUDisksSaysSo) {
  if (exists("/run/dbus/system_bus_socket")) GTEST_SKIP() << "a system bus runs here";
  test::ScopedEnv bus("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/kelvo");
  config::Config cfg = config::Load();
  auto w = window(cfg);
  ASSERT_TRUE(w->backupTab()->ejectButton()->isEnabled());
  test::UiHome::shown().clear();
  w->backupTab()->ejectButton()->click();
  ASSERT_TRUE(waitFor([&] { return !test::UiHome::shown().empty(); }));
  EXPECT_EQ(test::UiHome::shown()[0].title, "无法弹出");
  EXPECT_TRUE(test::UiHome::shown()[0].text.startsWith("udisks2 未运行，无法弹出“Backup”"));
  EXPECT_TRUE(w->backupTab()->statLabel()->text().startsWith("udisks2 未运行"));
}

TEST_F(RememberedTest, TheOutcomeDialogOffersToEjectTheDrive) {
  config::Config cfg = config::Load();
  auto w = window(cfg);
  w->show();  // a hidden window's run is said by a notification alone
  w->backupTab()->srcEntry()->setText(QString::fromStdString(src.path()));
  w->backupTab()->startButton()->click();
  ASSERT_TRUE(waitFor([&] { return !w->backupTab()->running(); }));
  ASSERT_FALSE(test::UiHome::shown().empty());
  EXPECT_EQ(test::UiHome::shown().back().title, "备份完成");
  EXPECT_EQ(test::UiHome::shown().back().action, "弹出");
}

TEST(WindowStateTest, SizeAndTabAreKeptFromOneStartToTheNext) {
  test::UiHome home;
  config::Config cfg = config::Load();
  {
    std::unique_ptr<MainWindow> w(newMainWindow(cfg));
    EXPECT_EQ(w->size(), QSize(1000, 700));
    w->show();
    w->resize(1100, 750);
    static_cast<QTabWidget*>(w->centralWidget())->setCurrentIndex(1);
    w->close();
  }
  config::Config saved = config::Load();
  EXPECT_EQ(saved.WindowWidth, 1100);
  EXPECT_EQ(saved.WindowHeight, 750);
  EXPECT_EQ(saved.WindowTab, 1);
  std::unique_ptr<MainWindow> again(newMainWindow(saved));
  EXPECT_EQ(again->size(), QSize(1100, 750));
  EXPECT_EQ(static_cast<QTabWidget*>(again->centralWidget())->currentIndex(), 1);
}

TEST(LoginItemTest, TheAutostartEntryStartsKelvoInTheTray) {
  test::UiHome home;
  test::ScopedEnv xdg("XDG_CONFIG_HOME", (home.home / "xdg").c_str());
  QString path = autostartPath();
  EXPECT_EQ(path, QString::fromStdString(home.home / "xdg/autostart/dev.kelvo.Kelvo.desktop"));
  ASSERT_FALSE(setStartAtLogin(true, "/opt/my apps/kelvo$1"));
  std::string entry = readFile(path.toStdString());
  EXPECT_NE(entry.find("Exec=\"/opt/my apps/kelvo\\$1\" --tray\n"), std::string::npos) << entry;
  EXPECT_EQ(entry.rfind("[Desktop Entry]\nType=Application\n", 0), 0u);
  ASSERT_FALSE(setStartAtLogin(false, ""));
  EXPECT_FALSE(exists(path.toStdString()));
  EXPECT_FALSE(setStartAtLogin(false, ""));  // nothing there: nothing to do

  // A folder where the entry goes: turning it on or off fails, and says why in Chinese.
  std::filesystem::create_directories(path.toStdString() + "/held");
  for (bool on : {true, false}) {
    base::Error err = setStartAtLogin(on, "/opt/kelvo");
    ASSERT_TRUE(err) << on;
    const std::string& m = words::say(err);
    const std::string said = path.toStdString() + "：";
    size_t at = m.find(said);
    ASSERT_NE(at, std::string::npos) << m;
    std::string why = m.substr(at + said.size());
    EXPECT_FALSE(why.empty()) << m;
    EXPECT_TRUE(std::none_of(why.begin(), why.end(), [](char c) { return std::isalpha(c); })) << m;
  }

  // A failure says its cause in the user's words, not the toolkit's English.
  test::ScopedEnv blocked("XDG_CONFIG_HOME", home.home.file("a-file").c_str());
  base::Error err = setStartAtLogin(true, "/opt/kelvo");
  ASSERT_TRUE(err);
  const size_t at = words::say(err).rfind("：");
  ASSERT_NE(at, std::string::npos) << words::say(err);
  const std::string cause = words::say(err).substr(at);
  EXPECT_TRUE(std::none_of(cause.begin(), cause.end(), [](unsigned char c) {
    return std::isalpha(c);
  })) << words::say(err);
}

}  // namespace
}  // namespace kelvo::ui
