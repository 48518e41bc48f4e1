/*
 * Runs backups through the backup view the way a user would and checks what the user is then told.
 * A typical test lays files out in temp folders, fills in the form, starts the run, and waits for
 * running() to turn false while the event loop works. It then compares the status line, the log,
 * the dialogs recorded in UiHome::shown() and the files on disk. Answers to dialogs and folder
 * pickers have to be queued in testHooks() before the step that opens them. That record keeps
 * growing until a test clears it, so tests that count dialogs clear it first.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QLabel>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>

#include "backup/history.h"
#include "base/locations.h"
#include "ui/backup/backup_fixture.h"
#include "ui/backup/backup_tab.h"
#include "ui/backup/delete_question.h"
#include "ui/restore/restore_window.h"
#include "ui/ui_support.h"

namespace kelvo::ui {
namespace {
using test::exists;
using test::waitFor;

// One run has to tell the same story in the status line, the log and the closing dialog. Of the
// two source files only a.txt is copied, hence 1 file and 5 B; node_modules is left out as a whole
// and counts as the 1 excluded item, however many files it holds.
TEST_F(BackupTabTest, ARunEndsWithTheSummaryEverywhere) {
  src.file("a.txt", "hello");
  src.file("proj/node_modules/x", "junk");
  tab->srcEntry()->setText(QString::fromStdString(src.path()));
  // The folder picker takes its answer from this queue, so it has to be filled before the browse
  // button is clicked.
  ui::dialogs::testHooks().folders = {QString::fromStdString(dst / "out")};
  tab->browseDst()->click();
  // The division binds tighter than the plus, so the path is joined first and the text then put in
  // front of it.
  EXPECT_EQ(tab->dstLabel()->text(), QString::fromStdString("目标：" + dst / "out"));
  runAndWait();
  QString summary = "备份完成：复制 1 个文件（5 B），跳过 0 个未变化的文件，排除 1 项，失败 0 个。";
  EXPECT_EQ(tab->statLabel()->text(), summary);
  EXPECT_EQ(logLines().last(), summary);
  EXPECT_EQ(logLines().first(),
            QString::fromStdString("备份开始：" + src.path() + " → " + dst / "out"));
  // The source is a temp folder and not the home folder, so the option to skip hidden top folders
  // has no effect, and the log says that right after its opening line.
  EXPECT_EQ(logLines().at(1), "源目录不是主目录，“跳过顶层隐藏目录”不生效");
  ASSERT_FALSE(test::UiHome::shown().empty());
  EXPECT_EQ(test::UiHome::shown().back().title, "备份完成");
  EXPECT_TRUE(exists(dst / "out/a.txt"));
  EXPECT_FALSE(exists(dst / "out/proj/node_modules"));
  EXPECT_TRUE(tab->startButton()->isEnabled());
  EXPECT_FALSE(tab->cancelButton()->isEnabled());
}

// The 200 small files and the 16 MiB one give the run enough work to be still going when cancel is
// clicked. Both clicks happen before the test hands control back to the event loop, so the interim
// text can be read before waitFor lets the run report its end.
TEST_F(BackupTabTest, CancelShowsCancellingThenCancelled) {
  for (int i = 0; i < 200; ++i) src.file("f" + std::to_string(i), "x");
  src.file("zz-big", std::string(16 << 20, 'b'));
  tab->srcEntry()->setText(QString::fromStdString(src.path()));
  tab->setCustomDst(dst / "out");
  tab->startButton()->click();
  tab->cancelButton()->click();
  EXPECT_EQ(tab->statLabel()->text(), "正在取消…");
  ASSERT_TRUE(waitFor([&] { return !tab->running(); }));
  EXPECT_EQ(tab->statLabel()->text(), "已取消");
  EXPECT_EQ(logLines().last(), "备份已取消");
  EXPECT_EQ(test::UiHome::shown().back().title, "已取消");
  EXPECT_EQ(test::UiHome::shown().back().text, "备份已取消，已完成的文件保留，可再次运行继续。");
}

// A missing source folder gets past the form and fails only once the run looks at it, so the error
// arrives through the run's own outcome. Only the fixed start of the log line is compared, as
// details follow it.
TEST_F(BackupTabTest, AFailedRunShowsTheErrorDialog) {
  tab->srcEntry()->setText(QString::fromStdString(src / "missing"));
  tab->setCustomDst(dst / "out");
  runAndWait();
  EXPECT_EQ(tab->statLabel()->text(), "备份出错");
  EXPECT_TRUE(logLines().last().startsWith("备份出错：无法访问源目录 "));
  EXPECT_EQ(test::UiHome::shown().back().kind, "error");
  EXPECT_EQ(test::UiHome::shown().back().title, "备份出错");
}

// Times are in nanoseconds. The report at 5 ms passes because `last` starts at kReportAlways; 55
// ms is only 50 ms later and is dropped; 105 ms is exactly 100 ms after the first and passes. So
// the limit is inclusive, and a dropped report must not move `last`, or the third would be
// measured from 55 ms and dropped too.
TEST_F(BackupTabTest, ProgressIsThinnedToOneReportPer100ms) {
  std::atomic<int64_t> last = kReportAlways;
  int shown = 0;
  auto count = [&] { ++shown; };
  const int64_t ms = 1'000'000;
  throttledReport(last, 5 * ms, count);
  throttledReport(last, 55 * ms, count);
  EXPECT_EQ(shown, 1);
  throttledReport(last, 105 * ms, count);
  EXPECT_EQ(shown, 2);
  // Given as the time, kReportAlways forces a report through whatever was shown before it.
  throttledReport(last, kReportAlways, count);
  EXPECT_EQ(shown, 3);
}

// The sizes are 1.5 and 10 times 2^30, and 344 seconds read as 5m44s. The bar shows the given
// Fraction in thousandths, 0.133 as 133; it does not work out a share from the bytes, which would
// give 150.
TEST_F(BackupTabTest, StatusLineAndBar) {
  backup::Progress p;
  p.Current = "dir/file.bin";
  p.FilesDone = 120;
  p.FilesTotal = 900;
  p.BytesDone = 1610612736;
  p.BytesTotal = 10737418240;
  p.Speed = 25.3 * 1024 * 1024;
  p.Remaining = 344;
  p.Fraction = 0.133;
  tab->status(p);
  EXPECT_EQ(tab->statLabel()->text(),
            "1.5 GiB / 10.0 GiB（120/900 个文件，25.3 MiB/s，预计剩余 5m44s）");
  EXPECT_EQ(tab->bar()->value(), 133);
  // The label carries zero-width spaces in the path, which are taken out before comparing.
  EXPECT_EQ(tab->fileLabel()->text().remove(QChar(0x200B)), "dir/file.bin");
  backup::Progress flushing;
  flushing.Phase = backup::Phase::Flushing;
  tab->status(flushing);
  EXPECT_EQ(tab->statLabel()->text(), "正在写入磁盘…");
  EXPECT_EQ(tab->bar()->maximum(), 0);  // busy: no share of the work to show
  // A report from the copying phase after the busy display has to bring the measured bar back.
  tab->status(p);
  EXPECT_EQ(tab->bar()->value(), 133);
}

// Links and failures are counted apart from copied files. Both links count as created, even l2,
// whose target does not exist. The 101 named pipes, one with a line break in its name plus f0 to
// f99, are not regular files and fail one by one without stopping the run. The dialog lists three
// of them and sums up the other 98.
TEST_F(BackupTabTest, TheOutcomeCountsLinksAndEveryFailure) {
  src.file("file", "12345");
  src.link("l1", "file");
  src.link("l2", "missing");
  ASSERT_EQ(::mkfifo((src / "a\nfifo").c_str(), 0644), 0);
  for (int i = 0; i < 100; ++i)
    ASSERT_EQ(::mkfifo((src / "f" + std::to_string(i)).c_str(), 0644), 0);
  tab->srcEntry()->setText(QString::fromStdString(src.path()));
  tab->setCustomDst(dst / "out");
  runAndWait();
  QString summary =
      "备份完成：复制 1 个文件（5 B），新建 2 个链接，跳过 0 个未变化的文件，失败 101 个。";
  QString title = "备份完成，但有 101 项失败";
  EXPECT_EQ(tab->statLabel()->text(), title);
  ASSERT_FALSE(test::UiHome::shown().empty());
  const ui::dialogs::Shown& d = test::UiHome::shown().back();
  EXPECT_EQ(d.kind, "warning");
  EXPECT_EQ(d.title, title);
  EXPECT_EQ(d.action, "打开日志");
  // Failures first, by cause, with the first entries (a name with a line break on its line).
  QString groups = "不是普通文件 101 项：\n  a⏎fifo\n  f0\n  f1\n  还有 98 条";
  // The dialog puts the failures between the title and the summary, so the cause is read before
  // the counts.
  EXPECT_TRUE(d.text.startsWith(title + "：\n\n" + groups + "\n\n" + summary)) << d.text;
  // The log indents the block by two more spaces. QString::replace changes `groups` itself, so
  // this check has to follow the one on the dialog text.
  EXPECT_TRUE(logLines().join("\n").contains(groups.replace("\n", "\n  ")))
      << logLines().join("\n");
  // The log file holds every one of them.
  const QString marker = "完整的失败列表已保存到：";
  // The path is taken as everything after the marker, which works only while it is the last thing
  // in the dialog text.
  ASSERT_TRUE(d.text.contains(marker));
  QString path = d.text.mid(d.text.indexOf(marker) + marker.size());
  EXPECT_TRUE(path.startsWith(QString::fromStdString(home.home.path()))) << path;
  std::ifstream in(path.toStdString());
  int listed = 0;
  // An entry ends with its cause, so counting those endings counts the failures: 101 here, not
  // just the three the dialog names.
  for (std::string line; std::getline(in, line);) {
    if (line.ends_with("：不是普通文件")) ++listed;
  }
  EXPECT_EQ(listed, 101);
}

// Where no program opens the log, "打开日志" says so, and where the log lies.
TEST_F(BackupTabTest, OpeningTheLogWhereNothingCanIsSaid) {
  // A named pipe cannot be copied, so the run ends with a failure and the dialog offers to open
  // the log.
  ASSERT_EQ(::mkfifo((src / "fifo").c_str(), 0644), 0);
  tab->srcEntry()->setText(QString::fromStdString(src.path()));
  tab->setCustomDst(dst / "out");
  std::vector<QUrl> asked;
  // Returning false plays a desktop on which no program takes the file; the URL is kept to learn
  // which path was asked for.
  tab->setUrlOpener([&](const QUrl& url) {
    asked.push_back(url);
    return false;
  });
  // Cleared so that exactly two dialogs are counted: the outcome, whose action the queued yes
  // presses, and the message that the log could not be opened.
  test::UiHome::shown().clear();
  ui::dialogs::testHooks().confirms = {true};  // "打开日志"
  runAndWait();
  ASSERT_EQ(asked.size(), 1u);
  const QString path = asked[0].toLocalFile();
  ASSERT_EQ(test::UiHome::shown().size(), 2u);
  EXPECT_EQ(test::UiHome::shown()[1].title, "无法打开日志");
  EXPECT_TRUE(test::UiHome::shown()[1].text.contains("日志文件：" + path))
      << test::UiHome::shown()[1].text;
  EXPECT_EQ(logLines().last(), "无法打开日志：" + path);
}

// With deletion switched on, a source that yields no files must not empty the destination. Both
// cases keep the old file, but only the truly empty source earns a note and a warning; where the
// user's own pattern excluded everything, the summary's count is enough.
TEST_F(BackupTabTest, WhatARunLeftAloneIsSaidInTheDialogAndTheStatusLine) {
  const QString note = "源目录为空，未删除目标目录中的文件";
  struct Case {
    const char* name;
    bool sourceHoldsAFile;
    QString excludes;
    QString summary;
    bool noted;  // an excluded source is the user's choice: the count of exclusions says it
  } cases[] = {
      {"empty source", false, "",
       "备份完成：复制 0 个文件（0 B），跳过 0 个未变化的文件，失败 0 个。", true},
      {"everything excluded", true, "*",
       "备份完成：复制 0 个文件（0 B），跳过 0 个未变化的文件，排除 1 项，失败 0 个。", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir from, to;
    if (c.sourceHoldsAFile) from.file("kept", "k");
    to.file("old", "must stay");
    tab->srcEntry()->setText(QString::fromStdString(from.path()));
    tab->setCustomDst(to.path());
    tab->excludeEntry()->setPlainText(c.excludes);
    tab->deleteStale()->setChecked(true);
    test::UiHome::shown().clear();
    ui::dialogs::testHooks().confirms = {true};
    tab->startButton()->click();
    // The start button is waited for as well as running(), so that the checks below see a run that
    // is wholly finished.
    ASSERT_TRUE(waitFor([&] { return !tab->running() && tab->startButton()->isEnabled(); }));
    EXPECT_TRUE(exists(to / "old"));
    // The dialog sets the note on a line of its own, while the status line runs it on and closes
    // it with a full stop. In the log the note is a separate, last line.
    QString said = c.noted ? c.summary + "\n" + note : c.summary;
    // One line, its sentences one after another: no "⏎" where the note begins.
    EXPECT_EQ(tab->statLabel()->text(), c.noted ? c.summary + note + "。" : c.summary);
    ASSERT_FALSE(test::UiHome::shown().empty());
    EXPECT_EQ(test::UiHome::shown().back().kind, c.noted ? "warning" : "info");
    EXPECT_EQ(test::UiHome::shown().back().text, said);
    EXPECT_EQ(logLines().last(), c.noted ? note : c.summary);
  }
}

// With history, what a run replaces or removes goes into it, and the outcome says so.
TEST_F(BackupTabTest, ARunWithHistoryKeepsWhatItReplacesAndSaysSo) {
  src.file("doc.txt", "v1");
  src.file("gone.txt", "bye");
  tab->srcEntry()->setText(QString::fromStdString(src.path()));
  tab->setCustomDst(dst / "out");
  runAndWait();
  // The new text is 3 bytes against the old 2, so the change shows in the size even if both writes
  // share a timestamp.
  src.file("doc.txt", "v2!");
  test::removeTree(src / "gone.txt");
  tab->deleteStale()->setChecked(true);
  ui::dialogs::testHooks().choices = {DeleteQuestion::DeleteAndBackUp};
  test::UiHome::shown().clear();
  tab->startButton()->click();
  ASSERT_TRUE(waitFor([&] { return !tab->running() && tab->startButton()->isEnabled(); }));
  // First the question about deletion, then the outcome. The question covers only gone.txt with
  // its 3 B; the outcome also counts the replaced doc.txt, which makes 2 old versions and 2 + 3 =
  // 5 B in history.
  ASSERT_EQ(test::UiHome::shown().size(), 2u);
  EXPECT_TRUE(test::UiHome::shown()[0].text.startsWith(
      "将把目标中 1 个源目录已不存在的项目（共 3 B）移入历史版本"))
      << test::UiHome::shown()[0].text;
  EXPECT_EQ(tab->statLabel()->text(),
            "备份完成：复制 1 个文件（3 B），跳过 0 个未变化的文件，删除目标中 1 "
            "个源目录已不存在的项目，2 项旧版本存入历史（5 B），失败 0 个。");
  EXPECT_EQ(test::UiHome::shown()[1].kind, "info");
  std::vector<backup::HistoryRun> runs = backup::historyRuns(dst / "out");
  ASSERT_EQ(runs.size(), 2u);  // the first run and this one
  // History lies inside the destination, one folder per run, and the newest run is the last in the
  // list. Old versions keep their relative paths under it.
  std::string kept = dst / "out/" + backup::kHistoryDir + "/" + runs.back().name;
  EXPECT_EQ(test::readFile(kept + "/doc.txt"), "v1");
  EXPECT_EQ(test::readFile(kept + "/gone.txt"), "bye");

  tab->keepHistory()->setChecked(false);  // off: the next change overwrites
  src.file("doc.txt", "v3!!");
  runAndWait();
  EXPECT_EQ(backup::historyRuns(dst / "out").size(), 2u);
  EXPECT_FALSE(tab->statLabel()->text().contains("历史"));
}

// Retention's pruning is said in the log and the dialog, as news rather than a warning.
TEST_F(BackupTabTest, WhatRetentionPrunedIsSaid) {
  src.file("a", "1");
  // The folder is created just now but named for a run 200 days ago, so its age can only come from
  // the name.
  std::string old =
      dst / "out/" + backup::kHistoryDir + "/" + backup::runName(std::time(nullptr) - 200 * 86400);
  std::filesystem::create_directories(old);
  std::ofstream(old + "/gone.txt") << std::string(5000, 'g');
  tab->srcEntry()->setText(QString::fromStdString(src.path()));
  tab->setCustomDst(dst / "out");
  runAndWait();
  EXPECT_FALSE(exists(old));
  EXPECT_TRUE(logLines().last().startsWith("已清理 1 个旧的历史版本，释放了 "))
      << logLines().last();
  ASSERT_FALSE(test::UiHome::shown().empty());
  EXPECT_EQ(test::UiHome::shown().back().kind, "info");
  EXPECT_TRUE(test::UiHome::shown().back().text.contains("已清理 1 个旧的历史版本"));
}

// Without a destination the button explains itself and opens nothing. Afterwards the destination
// decides: a second click for the same one reuses its window, and another destination adds a
// second window beside the first. The windows are children of the view, which is how they are
// counted.
TEST_F(BackupTabTest, TheRestoreButtonOpensOneWindowPerDestination) {
  tab->restoreButton()->click();
  ASSERT_EQ(test::UiHome::shown().size(), 1u);
  EXPECT_EQ(test::UiHome::shown()[0].text, "请先选择备份所在的目标位置。");
  EXPECT_TRUE(tab->findChildren<RestoreWindow*>().isEmpty());
  tab->setCustomDst(dst.path());
  tab->restoreButton()->click();
  tab->restoreButton()->click();  // the open one comes to the front
  QList<RestoreWindow*> open = tab->findChildren<RestoreWindow*>();
  ASSERT_EQ(open.size(), 1);
  EXPECT_EQ(open[0]->dst(), dst.path());
  EXPECT_TRUE(open[0]->isVisible());
  test::TempDir other;
  tab->setCustomDst(other.path());
  tab->restoreButton()->click();
  EXPECT_EQ(tab->findChildren<RestoreWindow*>().size(), 2);
}

// The question lists what the plan removes, and a yes carries out that plan: what the source lost
// while the question was open is not removed from the backup.
TEST_F(BackupTabTest, TheDeleteQuestionAppliesThePlanItShowed) {
  for (int i = 0; i < 20; ++i) src.file("a/f" + std::to_string(i), "data");
  src.file("keep", "k");
  backup::Options o;
  o.Src = src.path();
  o.Dst = dst / "out";
  o.DeleteStale = true;
  // The first backup is made directly, without the view, so that stale3.txt is the only stale
  // entry when the plan is drawn up.
  ASSERT_FALSE(backup::Mirror(o).err);
  dst.file("out/stale3.txt", "old");
  backup::PlanResult planned = backup::MakePlan(o);
  // A fresh comparison would now find the 20 files under `a` stale as well. They must survive,
  // since the plan was made before they went.
  test::removeTree(src / "a");
  ui::dialogs::testHooks().choices = {DeleteQuestion::DeleteAndBackUp};
  // Handing over the finished plan skips the comparison a click on start would make, which fixes
  // the moment the source changes.
  tab->onCompared(planned, o);
  ASSERT_TRUE(waitFor([&] { return !tab->running(); }));
  const auto& shown = test::UiHome::shown();
  auto question =
      std::find_if(shown.begin(), shown.end(), [](auto& d) { return d.kind == "choose"; });
  ASSERT_NE(question, shown.end());
  EXPECT_TRUE(question->text.startsWith("将删除目标中 1 个源目录已不存在的项目"));
  EXPECT_TRUE(question->text.contains("stale3.txt（3 B）"));
  EXPECT_EQ(question->answers, (QStringList{"删除并备份", "只备份，不删除", "取消"}));
  EXPECT_FALSE(exists(dst / "out/stale3.txt"));
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(exists(dst / ("out/a/f" + std::to_string(i)))) << i;
}

// The question shows exactly what goes: one line per entry whatever its name holds, folders with
// what they hold; and each answer does what it says.
TEST_F(BackupTabTest, TheDeleteQuestionShowsEachEntryAndOffersToKeepThem) {
  // These names hold a line break, a tab, two control characters and a mark that reverses the
  // direction of text; shown raw, they could split a line or disguise a name.
  const std::string odd[] = {"stale\nnl.txt", "tab\there", "bel\a.txt", "esc\x1b.txt",
                             "stale\u202Etxt.ltr"};
  src.file("keep", "k");
  tab->srcEntry()->setText(QString::fromStdString(src.path()));
  tab->setCustomDst(dst / "out");
  tab->deleteStale()->setChecked(true);
  runAndWait();
  struct Case {
    int answer;
    bool removed;  // the stale entries are gone afterwards
    bool copied;   // the new file is copied
  } cases[] = {{DeleteQuestion::Cancel, false, false},
               {DeleteQuestion::BackUpOnly, false, true},
               {DeleteQuestion::DeleteAndBackUp, true, true}};
  // The stale entries are laid out anew in each round, and the new file is named after the answer,
  // so a round checks a file that no earlier round has copied.
  for (const Case& c : cases) {
    for (const std::string& name : odd) dst.file("out/" + name, "old");
    for (int i = 0; i < 3; ++i) dst.file("out/gone/f" + std::to_string(i), "1234");
    src.file("new" + std::to_string(c.answer), "n");
    test::UiHome::shown().clear();
    ui::dialogs::testHooks().choices = {c.answer};
    runAndWait();
    ASSERT_TRUE(waitFor([&] { return tab->startButton()->isEnabled(); }));
    const auto& shown = test::UiHome::shown();
    ASSERT_FALSE(shown.empty());
    const QString& text = shown.front().text;
    EXPECT_EQ(shown.front().kind, "choose");
    EXPECT_TRUE(text.contains("gone/（文件夹，3 个文件，12 B）")) << text;
    // Three files of 4 bytes make the 12 B. The folder takes one line, which with the five odd
    // names gives six entries.
    for (const char* want : {"stale⏎nl.txt（3 B）", "tab\\there（3 B）", "bel\\x07.txt（3 B）",
                             "esc\\x1B.txt（3 B）", "stale\\u202Etxt.ltr（3 B）"}) {
      EXPECT_TRUE(text.contains(QString::fromUtf8(want))) << want << "\n" << text;
    }
    // One line per entry: the names make no lines of their own.
    EXPECT_EQ(text.count(QChar(0x0A)), 1 + 6 + 2) << text;
    EXPECT_FALSE(text.contains(QChar(0x202E)));
    // Only the answer that deletes may remove anything; cancelling must also leave the new file
    // uncopied.
    EXPECT_EQ(exists(dst / "out/gone"), !c.removed) << c.answer;
    for (const std::string& name : odd) EXPECT_EQ(exists(dst / ("out/" + name)), !c.removed);
    EXPECT_EQ(exists(dst / ("out/new" + std::to_string(c.answer))), c.copied) << c.answer;
  }
  EXPECT_EQ(tab->statLabel()->text().isEmpty(), false);
}

}  // namespace
}  // namespace kelvo::ui
