// Deleting a date's history from the restore window: the question with the room it takes, the
// deletion and the list read again, the backup view's drive list read afresh; and how the dates
// are titled.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>

#include "backup/lock.h"
#include "ui/backup/backup_fixture.h"
#include "ui/restore/backup_dates.h"
#include "ui/restore/restore_fixture.h"
#include "ui/widgets/util.h"
#include "words/say.h"

namespace kelvo::ui {
namespace {

using test::waitFor;

// Follows the deletion of a backup date from the button to the history on disk, and checks how
// backupDates() words its titles. The window tests choose a row, script the answer by its index (0
// deletes, 1 cancels), click and then wait, because the question appears only after the date's
// size has been measured. lastQuestion() looks through the shown dialogs from the newest back and
// gives null while no choice has been asked, which is what the waits poll. Its pointer leads into
// the shared list of dialogs, so it is asked for afresh each time, and the list is reset before a
// further question is awaited.
const dialogs::Shown* lastQuestion() {
  for (auto it = test::UiHome::shown().rbegin(); it != test::UiHome::shown().rend(); ++it) {
    if (it->kind == "choose") return &*it;
  }
  return nullptr;
}

TEST_F(RestoreWindowTest, DeletingADateAsksWithItsSizeAndRemovesIt) {
  auto w = open();
  int spaceChanged = 0;
  QObject::connect(w.get(), &RestoreWindow::spaceChanged, [&] { ++spaceChanged; });
  ASSERT_TRUE(dated(*w, 2));
  // Dates are listed newest first, so row 1 is kFirst.
  w->versionList()->setCurrentRow(1);
  ASSERT_TRUE(listed(*w));
  // Measured before anything is deleted, to compare with the size the question names.
  const QString size = humanBytes(backup::RunSize(backup, kFirst));

  ui::dialogs::testHooks().choices = {1};  // "取消"
  w->deleteButton()->click();
  ASSERT_TRUE(waitFor([&] { return lastQuestion() != nullptr; }));
  EXPECT_EQ(lastQuestion()->title, "删除此版本");
  EXPECT_EQ(lastQuestion()->answers, (QStringList{"删除", "取消"}));
  EXPECT_TRUE(lastQuestion()->text.startsWith(
      "删除「2026-12-09 14:02 的备份」？\n\n它在备份磁盘上占用 " + size + "。"))
      << lastQuestion()->text;
  EXPECT_TRUE(lastQuestion()->text.endsWith("当前备份中的文件不受影响。此操作无法撤销。"));
  // Only an idle window proves the point: a deletion still under way could yet change the history.
  ASSERT_TRUE(waitFor([&] { return !w->busy(); }));
  EXPECT_EQ(backup::historyRuns(backup).size(), 2u);  // no: nothing goes
  EXPECT_EQ(spaceChanged, 0);
  EXPECT_EQ(w->statusLabel()->text(), "共 2 个备份日期");

  // The newest date's question says which date takes its place.
  test::UiHome::reset();
  // Cancelled again, so both dates are still there for the deletion below.
  ui::dialogs::testHooks().choices = {1};
  w->versionList()->setCurrentRow(0);
  w->deleteButton()->click();
  ASSERT_TRUE(waitFor([&] { return lastQuestion() != nullptr; }));
  // The second run replaced docs/report.txt and proj/a.txt and removed old/ and proj/b.txt: 2 + 2
  // = 4.
  EXPECT_TRUE(lastQuestion()->text.contains("这次备份时被替换或删除的 4 项的旧版本将永久删除"))
      << lastQuestion()->text;
  EXPECT_TRUE(lastQuestion()->text.contains("之后「2026-12-09 14:02 的备份」将是最新的日期"));
  ASSERT_TRUE(waitFor([&] { return !w->busy(); }));

  test::UiHome::reset();
  ui::dialogs::testHooks().choices = {0};  // "删除"
  w->versionList()->setCurrentRow(1);
  ASSERT_TRUE(listed(*w));
  w->deleteButton()->click();
  // The shorter list alone is not enough; the window must also be idle before the disk and the
  // status line are read.
  ASSERT_TRUE(waitFor([&] { return w->versionList()->count() == 1 && !w->busy(); }));
  std::vector<backup::HistoryRun> runs = backup::historyRuns(backup);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].name, kSecond);
  EXPECT_TRUE(w->statusLabel()->text().startsWith("已删除「2026-12-09 14:02 的备份」，释放了 "))
      << w->statusLabel()->text();
  EXPECT_EQ(spaceChanged, 1);
  EXPECT_TRUE(w->versionList()->item(0)->text().startsWith("2026-12-16 20:15 的备份（当前）"));
  ASSERT_TRUE(listed(*w));
  // docs, new and proj with report.txt, later.txt, a.txt and c.txt: 3 folders and 4 files.
  EXPECT_EQ(w->countLabel()->text(), "共 7 项");  // the current backup is untouched
}

// While a run writes into the backup, no date can be deleted: the button waits for the run.
TEST_F(RestoreWindowTest, NoDateIsDeletedWhileARunWritesThere) {
  auto w = open();
  ASSERT_TRUE(dated(*w, 2));
  w->versionList()->setCurrentRow(1);
  ASSERT_TRUE(waitFor([&] { return w->deleteButton()->isEnabled(); }));
  int fd = ::open(backup.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  {
    // The lock lives as long as this block and is released before its descriptor is closed.
    auto run = backup::DestinationLock::take(fd, backup);
    ASSERT_TRUE(run) << words::say(run.error());
    // Nothing is clicked in between: the window has to notice by itself that the lock was taken,
    // and later that it was let go.
    ASSERT_TRUE(waitFor([&] { return !w->deleteButton()->isEnabled(); }));
    EXPECT_TRUE(w->deleteButton()->toolTip().contains("备份正在写入此位置"));
  }
  ::close(fd);
  ASSERT_TRUE(waitFor([&] { return w->deleteButton()->isEnabled(); }));
}

// Closing the window while a date is measured asks nothing; while it is deleted, lets the
// deletion finish. The window goes once it is idle.
TEST_F(RestoreWindowTest, ClosingWhileADateIsMeasuredOrDeleted) {
  // The order counts: the first pass deletes nothing and leaves both dates to the second, which
  // leaves one.
  for (bool answered : {false, true}) {
    SCOPED_TRACE(answered ? "deleting" : "measuring");
    test::UiHome::reset();
    // Not made with open(), which turns deletion on close off: here the window must delete itself,
    // and the QPointer turns null when it has.
    QPointer<RestoreWindow> w = new RestoreWindow(nullptr, backup);
    w->show();
    ASSERT_TRUE(dated(*w, static_cast<int>(backup::historyRuns(backup).size())));
    w->versionList()->setCurrentRow(w->versionList()->count() - 1);
    // "删除" is ready in both passes, so a question asked after the close in the first would cost a
    // date and show in the count below.
    ui::dialogs::testHooks().choices = {0};
    w->deleteButton()->click();
    if (answered) {
      ASSERT_TRUE(waitFor([&] { return lastQuestion() != nullptr; }));
    }
    w->close();
    EXPECT_FALSE(w->isVisible());
    ASSERT_TRUE(waitFor([&] { return w.isNull(); }));
    EXPECT_EQ(lastQuestion() != nullptr, answered);
    EXPECT_EQ(backup::historyRuns(backup).size(), answered ? 1u : 2u);
  }
}

// The backup view hands the window its refresh of the drive list: the free space a deletion
// made is said in the drop-down.
class DeleteFromTheBackupViewTest : public BackupTabTest {};

int g_looks = 0;
std::vector<drives::Drive> countedLooks() {
  ++g_looks;
  // An empty list will do, as only the number of calls is checked.
  return {};
}

TEST_F(DeleteFromTheBackupViewTest, TheDriveListIsReadAfreshAfterADeletion) {
  src.file("a.txt", "1");
  backup::Options o;
  o.Src = src.path();
  o.Dst = dst / "out";
  // Keeping history gives even this first run a date that can be deleted.
  o.History = true;
  ASSERT_FALSE(backup::Mirror(o).err);
  tab->setDriveLister(countedLooks);
  tab->setCustomDst(dst / "out");
  tab->restoreButton()->click();
  QList<RestoreWindow*> open = tab->findChildren<RestoreWindow*>();
  ASSERT_EQ(open.size(), 1);
  RestoreWindow* w = open[0];
  ASSERT_TRUE(
      waitFor([&] { return w->versionList()->count() == 1 && w->deleteButton()->isEnabled(); }));
  // Looks made while the view was set up and the window opened do not count.
  g_looks = 0;
  ui::dialogs::testHooks().choices = {0};
  w->deleteButton()->click();
  ASSERT_TRUE(waitFor([&] { return backup::historyRuns(dst / "out").empty() && !w->busy(); }));
  EXPECT_EQ(g_looks, 1);
  w->close();
}

backup::RunInfo run(const char* name, const char* when, int seq = 1) {
  backup::RunInfo r;
  r.Name = name;
  // Zeroed first, because strptime() fills in only the fields its format names.
  struct tm t {};
  ::strptime(when, "%Y-%m-%d %H:%M:%S", &t);
  // Lets mktime() work out whether summer time applies; a fixed 0 could shift the time by an hour.
  t.tm_isdst = -1;
  r.When = std::mktime(&t);
  r.Seq = seq;
  r.Recorded = true;
  r.Kept = 1;
  r.Bytes = 4096;
  return r;
}

// The first two runs share a second and get seconds and a number, the third shares only their
// minute and gets seconds, and the last is alone in its minute. Only the first in the list is
// marked as current.
TEST(BackupDates, ToTheMinuteToTheSecondWhereTwoShareAMinuteAndNumberedWithinASecond) {
  std::vector<backup::RunInfo> runs = {
      run("2026-12-16_201507.002", "2026-12-16 20:15:07", 2),
      run("2026-12-16_201507", "2026-12-16 20:15:07"),
      run("2026-12-16_201500", "2026-12-16 20:15:00"),
      run("2026-12-09_140200", "2026-12-09 14:02:00"),
  };
  // A run without a record is described by the old files it kept, here 12, instead of by what it
  // replaced or removed.
  runs[3].Recorded = false;
  runs[3].Kept = 12;
  runs[2].Kept = 0;
  runs[2].Added = 0;
  std::vector<BackupDate> dates = backupDates(runs);
  ASSERT_EQ(dates.size(), 4u);
  struct {
    QString shown, detail;
  } want[] = {
      {"2026-12-16 20:15:07 的备份（第 2 次）（当前）", "替换或删除 1 项；旧版本占用 4.0 KiB"},
      {"2026-12-16 20:15:07 的备份（第 1 次）", "替换或删除 1 项；旧版本占用 4.0 KiB"},
      {"2026-12-16 20:15:00 的备份", "没有替换或删除文件；旧版本占用 4.0 KiB"},
      {"2026-12-09 14:02 的备份", "保留了 12 个旧文件；旧版本占用 4.0 KiB"},
  };
  for (size_t i = 0; i < dates.size(); ++i) {
    EXPECT_EQ(dates[i].shown(), want[i].shown) << i;
    EXPECT_EQ(dates[i].detail, want[i].detail) << i;
    EXPECT_EQ(dates[i].run, runs[i].Name);
  }
  // Without any run there is still one entry, for the backup itself.
  EXPECT_EQ(backupDates({}).front().shown(), "当前备份");
}

}  // namespace
}  // namespace kelvo::ui
