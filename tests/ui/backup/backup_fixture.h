/*
 * Gives each test a backup view on temporary folders with the drive list emptied, plus a helper
 * that clicks start and waits for the run to end.
 */
#pragma once

// The backup view over a fresh home folder, a source and a destination, with no drives.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ui/backup/backup_tab.h"
#include "ui/ui_support.h"

namespace kelvo::ui {

inline std::vector<drives::Drive> noDrives() {
  return {};
}
inline std::vector<drives::Drive> twoDrives() {
  return {{"Archive", "/media/u/Archive", 100, 2048}, {"Backup", "/media/u/Backup", 100, 1 << 20}};
}

class BackupTabTest : public ::testing::Test {
 protected:
  // Order matters: the home is set up before the settings load, and the view, which keeps using
  // cfg, is destroyed before it.
  test::UiHome home;
  config::Config cfg = config::Load();
  std::unique_ptr<BackupTab> tab{newBackupTab(nullptr, cfg)};
  test::TempDir src, dst;

  void SetUp() override {
    tab->setDriveLister(noDrives);
    tab->refreshDrives();
    tab->setCustomDst({});
  }
  QStringList logLines() { return tab->logEntry()->toPlainText().split('\n', Qt::SkipEmptyParts); }
  void runAndWait() {
    tab->startButton()->click();
    ASSERT_TRUE(test::waitFor([&] { return !tab->running(); }));
  }
};

}  // namespace kelvo::ui
