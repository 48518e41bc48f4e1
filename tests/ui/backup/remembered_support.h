// A window over a remembered backup, with drives, mount events, a clock and a power supply of the
// test's own.
#pragma once

#include <gtest/gtest.h>

#include <QComboBox>
#include <QSpinBox>
#include <memory>
#include <string>
#include <vector>

#include "ui/app/app.h"
#include "ui/backup/auto_backup.h"
#include "ui/backup/backup_tab.h"
#include "ui/desktop/desktop_services.h"
#include "ui/settings/auto_backup_options.h"
#include "ui/ui_support.h"
#include "ui/widgets/clock.h"

namespace kelvo::ui::rtest {

using kelvo::test::exists;
using kelvo::test::readFile;
using kelvo::test::waitFor;

// The drives a fake lister offers.
inline std::vector<drives::Drive>& plugged() {
  static std::vector<drives::Drive> list;
  return list;
}
inline std::vector<drives::Drive> pluggedDrives() {
  return plugged();
}

// A temp folder standing in for a mounted drive with a UUID.
inline drives::Drive fakeDrive(const std::string& path, const std::string& name = "Backup",
                               const std::string& uuid = "1234-ABCD") {
  drives::Drive d;
  d.Name = name;
  d.Label = name;
  d.Path = path;
  d.Type = "exfat";
  d.UUID = uuid;
  d.Device = "/dev/kelvo-test-" + name;
  d.Free = 3 << 20;
  return d;
}

class RememberedTest : public ::testing::Test {
 protected:
  kelvo::test::UiHome home;
  kelvo::test::TempDir src, media;
  std::string mount = media.dir("Backup");
  std::time_t now = 1'750'000'000;
  desktop::Power power{true, false, 100};
  void SetUp() override {
    plugged() = {fakeDrive(mount)};
    // From the window's first look at the drives on: what is in then was not plugged in.
    drives::SetListForTests(pluggedDrives);
    src.file("docs/a.txt", "hello");
    setWallClockForTests([this] { return now; });
    desktop::noticeTestHooks() = {.enabled = true};
  }
  void TearDown() override {
    plugged().clear();
    drives::SetListForTests([] { return std::vector<drives::Drive>{}; });
    setWallClockForTests({});
    desktop::noticeTestHooks() = {.enabled = true};
  }

  std::unique_ptr<MainWindow> window(config::Config& cfg) {
    std::unique_ptr<MainWindow> w(newMainWindow(cfg));
    w->backupTab()->setDriveLister(pluggedDrives);
    w->backupTab()->refreshDrives();
    w->autoBackup()->setPowerSource([this] { return power; });
    return w;
  }
  // What the mount watch reports when drives come or go.
  static void mountEvent(MainWindow& w, std::vector<drives::Drive> now) {
    plugged() = std::move(now);
    w.backupTab()->mountChanged();
  }
  void plugIn(MainWindow& w) {
    mountEvent(w, {});
    mountEvent(w, {fakeDrive(mount)});
  }
  static desktop::NoticeTestHooks& notices() { return desktop::noticeTestHooks(); }
};

// A remembered backup of `src` onto the drive's top folder.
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
    cfg.RememberedAt = now;
  }
  static void chooseSchedule(AutoBackup& a, config::Schedule s) {
    a.options()->scheduleBox()->setCurrentIndex(static_cast<int>(s));
    emit a.options()->scheduleBox()->activated(static_cast<int>(s));
  }
  // Counts the runs that start.
  static void countRuns(MainWindow& w, int& runs) {
    QObject::connect(w.backupTab(), &BackupTab::runStarted, [&runs] { ++runs; });
  }
};

}  // namespace kelvo::ui::rtest
