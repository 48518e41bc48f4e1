// The remembered backup in the window: kept when a run starts, restored at the next start, run by
// itself when its drive is plugged in; the drive ejected; the window's size and the login item.
#include "ui/backup/auto_backup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QTabWidget>
#include <filesystem>

#include "support/drive_image.h"
#include "ui/app/app.h"
#include "ui/backup/backup_tab.h"
#include "ui/clean/clean_tab.h"
#include "ui/desktop/autostart.h"
#include "ui/desktop/desktop_services.h"
#include "ui/ui_support.h"

namespace kelvo::ui {
namespace {

using test::exists;
using test::readFile;
using test::waitFor;

// The drives a fake lister offers: a temp folder standing in for a mounted drive with a UUID.
std::vector<drives::Drive> g_plugged;
std::vector<drives::Drive> pluggedDrives() {
  return g_plugged;
}

drives::Drive fakeDrive(const std::string& path) {
  drives::Drive d;
  d.Name = "Backup";
  d.Label = "Backup";
  d.Path = path;
  d.Type = "exfat";
  d.UUID = "1234-ABCD";
  d.Device = "/dev/kelvo-test";
  d.Free = 3 << 20;
  return d;
}

class RememberedTest : public ::testing::Test {
 protected:
  test::UiHome home;
  test::TempDir src, media;
  std::string mount = media.dir("Backup");
  void SetUp() override {
    g_plugged = {fakeDrive(mount)};
    src.file("docs/a.txt", "hello");
  }
  void TearDown() override { g_plugged.clear(); }

  std::unique_ptr<MainWindow> window(config::Config& cfg) {
    std::unique_ptr<MainWindow> w(newMainWindow(cfg));
    w->backup->setDriveLister(pluggedDrives);
    w->backup->refreshDrives();
    return w;
  }
  // What a plug-in or an unplugging looks like to the window.
  static void replug(MainWindow& w, std::vector<drives::Drive> now) {
    g_plugged = std::move(now);
    w.backup->refreshDrives();
  }
};

TEST_F(RememberedTest, AStartedBackupIsRememberedAndRestoredWithItsDriveByUUID) {
  config::Config cfg = config::Load();
  {
    auto w = window(cfg);
    backupTab* b = w->backup;
    EXPECT_EQ(b->dstSelect->currentText(), "Backup（exFAT，剩余 3.0 MiB）");
    b->srcEntry->setText(QString::fromStdString(src.path()));
    b->excludeJunk->setChecked(false);
    b->verifyHash->setChecked(true);
    b->excludeEntry->setPlainText("*.tmp\n\n  cache ");
    ui::dialogs::testHooks().folders = {QString::fromStdString(mount + "/kelvo")};
    b->browseDst->click();
    b->startBtn->click();
    ASSERT_TRUE(waitFor([&] { return !b->running; }));
    EXPECT_EQ(readFile(mount + "/kelvo/docs/a.txt"), "hello");
  }
  config::Config saved = config::Load();
  EXPECT_EQ(saved.LastSrc, src.path());
  EXPECT_EQ(saved.LastDstUUID, "1234-ABCD");
  EXPECT_EQ(saved.LastDstFolder, "kelvo");
  EXPECT_FALSE(saved.ExcludeJunk);
  EXPECT_TRUE(saved.VerifyHash);
  EXPECT_EQ(saved.BackupExcludes, (std::vector<std::string>{"*.tmp", "cache"}));

  g_plugged.clear();  // the next start, without the drive
  auto w = window(saved);
  backupTab* b = w->backup;
  EXPECT_EQ(b->srcEntry->text(), QString::fromStdString(src.path()));
  EXPECT_FALSE(b->excludeJunk->isChecked());
  EXPECT_TRUE(b->verifyHash->isChecked());
  EXPECT_EQ(b->excludeEntry->toPlainText(), "*.tmp\ncache");
  EXPECT_EQ(b->dstSelect->currentText(), "Backup（未连接）");
  EXPECT_EQ(b->dstPath(), "");
  EXPECT_FALSE(b->ejectBtn->isEnabled());
  test::UiHome::shown().clear();
  b->startBtn->click();
  ASSERT_EQ(test::UiHome::shown().size(), 1u);
  EXPECT_EQ(test::UiHome::shown()[0].text, "备份盘“Backup”未连接，请插入后再开始备份。");

  test::TempDir elsewhere;  // plugged in again, at another mount point
  replug(*w, {fakeDrive(elsewhere.path())});
  EXPECT_EQ(b->dstPath(), elsewhere / "kelvo");
  EXPECT_EQ(b->dstLabel->text(), QString::fromStdString("目标：" + elsewhere / "kelvo"));
  EXPECT_TRUE(b->ejectBtn->isEnabled());
}

class AutoRunTest : public RememberedTest {
 protected:
  config::Config cfg = config::Load();
  void SetUp() override {
    RememberedTest::SetUp();
    cfg.LastSrc = src.path();
    cfg.LastDst = mount;
    cfg.LastDstUUID = "1234-ABCD";
    cfg.LastDstLabel = "Backup";
    cfg.AutoBackup = config::Schedule::PlugIn;
    cfg.DeleteStale = false;
  }
};

TEST_F(AutoRunTest, PluggingInCountsDownThenBacksUpOnce) {
  g_plugged.clear();
  auto w = window(cfg);  // started without the drive
  AutoBackup* a = w->autoBackup;
  a->countdownSeconds = 1;
  EXPECT_FALSE(a->counting());
  replug(*w, {fakeDrive(mount)});
  ASSERT_TRUE(a->counting());
  EXPECT_FALSE(a->notice->isHidden());
  EXPECT_EQ(a->noticeLabel->text(), "已插入备份盘“Backup”，1 秒后开始自动备份。");
  EXPECT_EQ(a->noticeBtn->text(), "取消");
  replug(*w, {fakeDrive(mount)});  // the same mount seen again: no second countdown
  ASSERT_TRUE(waitFor([&] { return w->backup->running; }));
  ASSERT_TRUE(waitFor([&] { return !w->backup->running; }));
  EXPECT_EQ(readFile(mount + "/docs/a.txt"), "hello");
  EXPECT_TRUE(w->backup->logEntry->toPlainText().contains("已插入备份盘 Backup，自动备份开始"));
  EXPECT_TRUE(w->notificationSent());  // the window is not in front
  EXPECT_TRUE(w->lastNotification.startsWith("备份完成\n备份完成：复制 1 个文件"));
  EXPECT_TRUE(w->lastNotification.contains("可以在 Kelvo 中弹出“Backup”后拔出"));
  EXPECT_FALSE(a->counting());
  QTest::qWait(1200);
  EXPECT_FALSE(w->backup->running);  // once
}

TEST_F(AutoRunTest, NothingStartsWhenCancelledOffBusyOrIncomplete) {
  auto w = window(cfg);
  AutoBackup* a = w->autoBackup;
  a->countdownSeconds = 1;
  auto plugIn = [&] {
    replug(*w, {});
    replug(*w, {fakeDrive(mount)});
  };
  plugIn();
  ASSERT_TRUE(a->counting());
  a->noticeBtn->click();
  EXPECT_FALSE(a->counting());
  EXPECT_TRUE(a->notice->isHidden());
  plugIn();
  replug(*w, {});  // pulled out during the countdown
  EXPECT_FALSE(a->counting());

  w->clean->moving = true;  // a move to the Trash is under way
  plugIn();
  EXPECT_FALSE(a->counting());
  EXPECT_EQ(a->noticeLabel->text(), "已插入备份盘“Backup”，但另一项任务正在进行，本次不自动备份。");
  w->clean->moving = false;

  a->autoCheck->setChecked(false);
  EXPECT_EQ(config::Load().AutoBackup, config::Schedule::Off);
  plugIn();
  EXPECT_FALSE(a->counting());
  a->autoCheck->setChecked(true);
  cfg.LastSrc.clear();
  plugIn();
  EXPECT_FALSE(a->counting());
  QTest::qWait(1200);
  EXPECT_FALSE(exists(mount + "/docs"));
  EXPECT_TRUE(w->backup->logEntry->toPlainText().contains("已取消本次自动备份"));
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
  w->autoBackup->countdownSeconds = 1;
  EXPECT_EQ(w->backup->dstPath(), place + "/kelvo");
  QTest::qWait(300);
  EXPECT_FALSE(w->autoBackup->counting());  // in already at the start: no plug-in
  drive.unmount();
  ASSERT_TRUE(waitFor([&] { return w->backup->dstSelect->currentText() == "Backup（未连接）"; }));
  ASSERT_TRUE(drive.mountAt());
  ASSERT_TRUE(waitFor([&] { return w->autoBackup->counting(); }));
  EXPECT_EQ(w->backup->dstPath(), place + "/kelvo");
  ASSERT_TRUE(waitFor([&] { return exists(place + "/kelvo/docs/a.txt") && !w->backup->running; }));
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
  ASSERT_TRUE(w->backup->ejectBtn->isEnabled());
  test::UiHome::shown().clear();
  w->backup->ejectBtn->click();
  ASSERT_TRUE(waitFor([&] { return !test::UiHome::shown().empty(); }));
  EXPECT_EQ(test::UiHome::shown()[0].title, "无法弹出");
  EXPECT_TRUE(test::UiHome::shown()[0].text.startsWith("udisks2 未运行，无法弹出“Backup”"));
  EXPECT_TRUE(w->backup->statLabel->text().startsWith("udisks2 未运行"));
}

TEST_F(RememberedTest, TheOutcomeDialogOffersToEjectTheDrive) {
  config::Config cfg = config::Load();
  auto w = window(cfg);
  w->backup->srcEntry->setText(QString::fromStdString(src.path()));
  w->backup->startBtn->click();
  ASSERT_TRUE(waitFor([&] { return !w->backup->running; }));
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
}

}  // namespace
}  // namespace kelvo::ui
