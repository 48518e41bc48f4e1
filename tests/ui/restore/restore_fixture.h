#pragma once

// A backup with history of two dates over a fresh home folder, and the restore window over it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "backup/history.h"
#include "backup/record.h"
#include "ui/restore/restore_window.h"
#include "ui/ui_support.h"

namespace kelvo::ui {

class RestoreWindowTest : public ::testing::Test {
 protected:
  test::UiHome home;
  test::TempDir src, dst;
  std::string backup = dst / "backup";
  // The two runs, renamed to dates a week apart: runs take the time they start, which a test
  // makes too close together to tell apart.
  static constexpr const char* kFirst = "2026-12-09_140200";
  static constexpr const char* kSecond = "2026-12-16_201500";
  struct timespec firstA {};  // proj/a.txt's time in the first state

  // The first state: docs/report.txt, old/notes.txt, proj/{a,b}.txt. The second: the report and
  // proj/a.txt changed, old/ and proj/b.txt removed, proj/c.txt and new/later.txt made.
  void SetUp() override {
    src.file("docs/report.txt", "draft");
    src.file("old/notes.txt", "notes");
    src.file("proj/a.txt", "a1");
    src.file("proj/b.txt", "b1");
    struct timespec times[2] = {{1700000000, 0}, {1700000000, 123456789}};
    ::utimensat(AT_FDCWD, (src / "proj/a.txt").c_str(), times, 0);
    firstA = times[1];
    mirror();
    src.file("docs/report.txt", "final!");
    src.file("proj/a.txt", "a2!");
    src.file("proj/c.txt", "c2");
    src.file("new/later.txt", "later");
    test::removeTree(src / "old");
    std::remove((src / "proj/b.txt").c_str());
    mirror();
    dateRuns({kFirst, kSecond});
  }

  void mirror(bool history = true) {
    backup::Options o;
    o.Src = src.path();
    o.Dst = backup;
    o.History = history;
    o.DeleteStale = true;
    ASSERT_FALSE(backup::Mirror(o).err);
  }
  // Renames the runs, oldest first, to `names`, with their lists and records.
  void dateRuns(const std::vector<std::string>& names) {
    std::vector<backup::HistoryRun> runs = backup::historyRuns(backup);
    ASSERT_EQ(runs.size(), names.size());
    std::string history = backup + "/" + backup::kHistoryDir + "/";
    for (size_t i = 0; i < runs.size(); ++i) {
      ASSERT_EQ(std::rename((history + runs[i].name).c_str(), (history + names[i]).c_str()), 0);
      std::rename((history + backup::changesName(runs[i].name)).c_str(),
                  (history + backup::changesName(names[i])).c_str());
      std::rename((history + backup::runRecordName(runs[i].name)).c_str(),
                  (history + backup::runRecordName(names[i])).c_str());
    }
  }

  std::unique_ptr<RestoreWindow> open(const std::string& where = "") {
    auto w = std::make_unique<RestoreWindow>(nullptr, where.empty() ? backup : where);
    w->setAttribute(Qt::WA_DeleteOnClose, false);  // the test owns it
    return w;
  }
  static bool dated(RestoreWindow& w, int count) {
    return test::waitFor([&] { return w.versionList()->count() == count; });
  }
  static bool listed(RestoreWindow& w) {
    return test::waitFor([&] { return w.model()->entries() != nullptr; });
  }
  // The paths the table shows, in order.
  static std::vector<std::string> shownPaths(RestoreWindow& w) {
    std::vector<std::string> out;
    for (int i = 0; i < w.model()->rowCount(); ++i) out.push_back(w.model()->entryAt(i)->Entry.Rel);
    return out;
  }
  static int rowOf(RestoreWindow& w, const std::string& rel) {
    for (int i = 0; i < w.model()->rowCount(); ++i) {
      if (w.model()->entryAt(i)->Entry.Rel == rel) return i;
    }
    return -1;
  }
  // Chooses the date at `row` and the entry `rel` at that date.
  static bool select(RestoreWindow& w, int row, const std::string& rel) {
    w.versionList()->setCurrentRow(row);
    if (!listed(w)) return false;
    int at = rowOf(w, rel);
    if (at < 0) return false;
    w.entryTable()->selectRow(at);
    return true;
  }
  static bool restored(RestoreWindow& w) {
    return test::waitFor([&] { return !w.restoring(); });
  }
};

}  // namespace kelvo::ui
