/*
 * Drives the backup view through its own widgets and checks what comes out: copied files, the
 * exclusion list, the log, labels and saved settings. The view works on the fixture's cfg, so a
 * test may change cfg after the view is built and the next run follows it. Dialogs are answered by
 * hooks: a test queues folders or confirmations before the action that asks, and reads back the
 * messages shown and the folders where pickers opened. Runs go on after the click returns, so
 * results are read after waiting for the run to end.
 */
#include "ui/backup/backup_tab.h"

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
#include "ui/restore/restore_window.h"
#include "ui/ui_support.h"

namespace kelvo::ui {
namespace {
using test::exists;
using test::waitFor;

TEST_F(BackupTabTest, StartStateFollowsTheSettings) {
  EXPECT_EQ(tab->srcEntry()->text(), QString::fromStdString(home.home.path()));
  EXPECT_EQ(tab->excludeEntry()->toPlainText(),
            QString("Library\nAppData/Local/Temp\n.cache\n.npm\n") + base::homeTrash());
  EXPECT_TRUE(tab->excludeJunk()->isChecked());
  EXPECT_TRUE(tab->skipHidden()->isChecked());
  EXPECT_FALSE(tab->deleteStale()->isChecked());
  EXPECT_FALSE(tab->cancelButton()->isEnabled());
  EXPECT_EQ(tab->dstPath(), "");
  // A remembered source is shown as it stands, even when no such folder exists; the home folder is
  // the start value when nothing is remembered.
  cfg.LastSrc = "/no/longer/there";
  std::unique_ptr<BackupTab> other(newBackupTab(nullptr, cfg));
  EXPECT_EQ(other->srcEntry()->text(), "/no/longer/there");
}

// The source is checked before the destination: with both blank, the message is about the source.
// Text is trimmed first, so " /a " and "/a" count as the same folder.
TEST_F(BackupTabTest, InputChecksInOrder) {
  struct Case {
    QString src;
    std::string dst;
    QString want;
  } cases[] = {
      {"   ", "", "请先选择源目录。"},
      {"   ", "/x", "请先选择源目录。"},
      {"/a", "", "请选择目标位置（外部硬盘或任意文件夹）。"},
      {" /a ", "/a", "源目录和目标目录不能相同。"},
  };
  for (const Case& c : cases) {
    // Messages pile up across passes, so clearing them lets each case expect exactly one.
    test::UiHome::shown().clear();
    tab->srcEntry()->setText(c.src);
    tab->setCustomDst(c.dst);
    tab->startButton()->click();
    ASSERT_EQ(test::UiHome::shown().size(), 1u);
    EXPECT_EQ(test::UiHome::shown()[0].title, "提示");
    EXPECT_EQ(test::UiHome::shown()[0].text, c.want);
    EXPECT_FALSE(tab->running());
  }
  EXPECT_TRUE(logLines().isEmpty());
}

TEST_F(BackupTabTest, ExclusionsOfAHomeFolderBackup) {
  home.home.dir(".ssh");
  home.home.dir(".config");
  home.home.file(".hidden-file");
  home.home.link(".linked", "/tmp");
  home.home.file("go/pkg/mod/m@v1/go.mod", "module m");
  home.home.file("go/bin/gopls", "tool");
  // A rule without markers gives a plain name to exclude. "gen" depends on a Makefile beside it,
  // so it is missing from the expected list below.
  cfg.CustomRules =
      std::vector<junk::Rule>{{"tmpdir", junk::KindDir, {}}, {"gen", junk::KindDir, {"Makefile"}}};
  // The trailing slash must not hide that this is the home folder, or the hidden folders and tool
  // caches would not be looked for.
  tab->srcEntry()->setText(QString::fromStdString(home.home.path() + "/"));
  // Patterns are split by line, trimmed of spaces and the carriage return, and blank lines
  // dropped, which leaves "*.tmp" and "Library/Caches".
  tab->excludeEntry()->setPlainText("  *.tmp \r\n\n Library/Caches");
  tab->setCustomDst(dst / "out");
  runAndWait();
  // The order is part of the check: built-in names, custom rules, typed patterns, hidden home
  // folders, then tool caches. The hidden file and the hidden link are not listed, as the
  // hidden-folder option takes real directories.
  std::vector<std::string> want = junk::excludeNames(junk::Builtin());
  EXPECT_EQ(want.back(), ".DS_Store");
  // Go's cache is all that go/pkg holds: the folder goes with it, no empty one in the backup.
  want.insert(want.end(), {"tmpdir", "*.tmp", "Library/Caches", ".config", ".ssh", "go/pkg"});
  EXPECT_EQ(tab->lastExcludes(), want);
  EXPECT_TRUE(logLines().contains("跳过主目录顶层隐藏目录：.config, .ssh"));
  EXPECT_TRUE(logLines().contains("跳过主目录中的工具缓存：go/pkg/mod"));
  EXPECT_TRUE(exists(dst / "out/go/bin/gopls"));
  EXPECT_FALSE(exists(dst / "out/go/pkg"));

  // With both options off, the typed patterns are what remains; custom rules go together with the
  // built-in ones.
  tab->excludeJunk()->setChecked(false);
  tab->skipHidden()->setChecked(false);
  runAndWait();
  EXPECT_EQ(tab->lastExcludes(), (std::vector<std::string>{"*.tmp", "Library/Caches"}));
}

TEST_F(BackupTabTest, AHomeBackupLeavesTheTrashOutWithHiddenFoldersIncluded) {
  home.home.file(".local/share/Trash/files/__pycache__/x.pyc", "trashed");
  home.home.file(".local/share/app/data", "kept");
  // With hidden folders included, the trash is kept out by the exclusion box, whose untouched
  // default text ends with the home trash path.
  tab->skipHidden()->setChecked(false);
  tab->setCustomDst(dst / "out");
  runAndWait();
  EXPECT_TRUE(exists(dst / "out/.local/share/app/data"));
  EXPECT_FALSE(exists(dst / "out/.local/share/Trash"));
}

// The order counts, since the test below picks these by index: 0 exFAT, 1 NTFS, 2 ext4. The last
// can hold everything, so it has no note.
std::vector<drives::Drive> carriedDrives() {
  drives::Drive stick{"Stick", "/media/u/Stick", 100, 2048};
  stick.Type = "exfat";
  drives::Drive windows{"Win", "/media/u/Win", 100, 2048};
  windows.Type = "ntfs3";
  drives::Drive home{"Home", "/media/u/Home", 100, 2048};
  home.Type = "ext4";
  return {stick, windows, home};
}

// Where the destination is chosen, the view says what its drive cannot hold and that the backup
// keeps it anyway; a drive that holds everything gets no word.
TEST_F(BackupTabTest, TheDestinationSaysWhatItsDriveCannotHold) {
  tab->setDriveLister(carriedDrives);
  tab->refreshDrives();
  ASSERT_EQ(tab->dstPath(), "/media/u/Stick");
  EXPECT_FALSE(tab->driveNote()->isHidden());
  EXPECT_EQ(tab->driveNote()->text(),
            "此磁盘（exFAT）不能保存权限、链接和部分文件名；Kelvo 会把它们记在备份里，恢复时还原。");
  const std::pair<int, const char*> choices[] = {
      {1, "此磁盘（NTFS）不能保存权限；Kelvo 会把它们记在备份里，恢复时还原。"}, {2, nullptr}};
  for (auto [at, note] : choices) {
    tab->dstSelect()->setCurrentIndex(at);
    // Qt emits textActivated for a user's choice but not for setCurrentIndex, so the signal is
    // sent by hand to make the view take the new drive.
    emit tab->dstSelect()->textActivated(tab->dstSelect()->currentText());
    EXPECT_EQ(tab->driveNote()->isHidden(), note == nullptr) << at;
    if (note) EXPECT_EQ(tab->driveNote()->text(), note);
  }
  ui::dialogs::testHooks().folders = {"/media/u/Stick/backups"};  // a folder on the stick
  // The ext4 drive chosen last had hidden the note. It returns because the picked path lies under
  // the stick's mount path, although the choice is a folder and not a drive entry.
  tab->chooseDst();
  EXPECT_FALSE(tab->driveNote()->isHidden());
}

TEST_F(BackupTabTest, DrivesAndCustomFolders) {
  tab->setDriveLister(twoDrives);
  tab->refreshDrives();
  EXPECT_EQ(tab->dstSelect()->count(), 2);
  // 2048 free bytes divided by 1024 give the 2.0 KiB in the entry.
  EXPECT_EQ(tab->dstSelect()->currentText(), "Archive（剩余 2.0 KiB）");
  EXPECT_EQ(tab->dstLabel()->text(), "目标：/media/u/Archive");
  EXPECT_EQ(tab->dstPath(), "/media/u/Archive");
  ui::dialogs::testHooks().folders = {"/custom"};
  tab->chooseDst();
  EXPECT_EQ(tab->dstPath(), "/custom");
  EXPECT_EQ(tab->dstSelect()->currentText(), "自定义文件夹");  // what is chosen, not a drive
  // The two drives plus an entry for the custom folder; that entry goes away again once a drive is
  // chosen.
  EXPECT_EQ(tab->dstSelect()->count(), 3);
  tab->dstSelect()->setCurrentIndex(1);  // as a choice in the drop-down does
  emit tab->dstSelect()->textActivated(tab->dstSelect()->currentText());
  EXPECT_EQ(tab->dstPath(), "/media/u/Backup");
  EXPECT_EQ(tab->dstSelect()->count(), 2);
  // The one queued folder was used by the earlier call, and an empty queue acts as a cancelled
  // picker.
  tab->chooseDst();  // dismissed: nothing changes
  EXPECT_EQ(tab->dstPath(), "/media/u/Backup");
  tab->setDriveLister(noDrives);
  tab->refreshDrives();
  EXPECT_EQ(tab->dstSelect()->count(), 0);
  EXPECT_EQ(tab->dstSelect()->placeholderText(), "未发现外部硬盘");
  EXPECT_EQ(tab->dstPath(), "");
  // The label still names the last destination while dstPath() is already empty, so the two are
  // checked separately.
  EXPECT_EQ(tab->dstLabel()->text(), "目标：/media/u/Backup");

  ui::dialogs::testHooks().folders = {"/custom"};
  tab->chooseDst();
  tab->refreshDrives();  // still no drive: the picked folder stays, and says so
  EXPECT_EQ(tab->dstPath(), "/custom");
  EXPECT_EQ(tab->dstSelect()->currentText(), "自定义文件夹");
}

TEST_F(BackupTabTest, ARuleNameWithWildcardsLeavesOutOnlyThatName) {
  // Names in rules are matched literally, unlike the patterns typed in the exclusion box. Read as
  // wildcards, "*.txt" would drop a.txt and b.txt, and "d*" could drop docs.
  cfg.CustomRules =
      std::vector<junk::Rule>{{"*.txt", junk::KindFile, {}}, {"d*", junk::KindFile, {}}};
  src.file("a.txt", "a");
  src.file("b.txt", "b");
  src.file("docs/readme", "r");
  src.file("*.txt", "literally named");
  tab->srcEntry()->setText(QString::fromStdString(src.path()));
  tab->setCustomDst(dst / "out");
  runAndWait();
  EXPECT_TRUE(exists(dst / "out/a.txt"));
  EXPECT_TRUE(exists(dst / "out/b.txt"));
  EXPECT_TRUE(exists(dst / "out/docs/readme"));
  EXPECT_FALSE(exists(dst / "out/*.txt"));
  // Three one-byte files are copied, which makes 3 B, and the file literally named "*.txt" is the
  // one exclusion.
  EXPECT_EQ(tab->statLabel()->text(),
            "备份完成：复制 3 个文件（3 B），跳过 0 个未变化的文件，排除 1 项，失败 0 个。");
}

TEST_F(BackupTabTest, ATildeStandsForTheHomeFolder) {
  home.home.file("docs/a.txt", "a");
  home.home.dir(".ssh");
  struct Case {
    QString typed;
    // The source's contents land directly in the destination, so "~/docs" gives out/a.txt while
    // "~" gives out/docs/a.txt.
    std::string copied;
  } cases[] = {{" ~ ", "out/docs/a.txt"}, {"~/docs", "out/a.txt"}};
  for (const Case& c : cases) {
    // A new destination for each pass keeps one run's copies from satisfying the other's check.
    test::TempDir to;
    tab->srcEntry()->setText(c.typed);
    tab->setCustomDst(to / "out");
    runAndWait();
    EXPECT_TRUE(exists(to / c.copied)) << c.typed;
  }
  QStringList lines = logLines();
  QString started = QString::fromStdString("备份开始：" + home.home.path() + " → ");
  // The log keeps both runs, so its first line belongs to the "~" run and shows the expanded path.
  EXPECT_TRUE(lines.first().startsWith(started)) << lines.join("\n");
  // A run by hand writes no settings (no .config): only "记住此备份" keeps a definition.
  EXPECT_TRUE(lines.contains("跳过主目录顶层隐藏目录：.ssh")) << lines.join("\n");
}

TEST_F(BackupTabTest, PickersOpenAtTheCurrentValueOrHome) {
  // The local name hides the fixture's member, hence this->home.
  const QString home = QString::fromStdString(this->home.home.path());
  const QString from = QString::fromStdString(src.path());
  struct Case {
    QString typed;
    QString start;
  } cases[] = {
      {from, from},
      {from + "/missing/deeper", from},    // the nearest folder that is there
      {"/no-such-folder/of-kelvo", home},  // nothing of it is left but "/"
      {"/", "/"},
      {"", home},
      {"~", home},
      {"relative/path", home},
  };
  for (const Case& c : cases) {
    tab->srcEntry()->setText(c.typed);
    tab->chooseSrc();
    // No folder is queued, so the pickers are cancelled and what counts is the start folder they
    // recorded.
    EXPECT_EQ(ui::dialogs::testHooks().pickerStarts.back(), c.start) << c.typed;
  }
  // With no drive and no custom folder there is no current destination, so the picker falls back
  // to home.
  tab->chooseDst();
  EXPECT_EQ(ui::dialogs::testHooks().pickerStarts.back(), home);
  tab->setCustomDst(dst.path());
  tab->chooseDst();
  EXPECT_EQ(ui::dialogs::testHooks().pickerStarts.back(), QString::fromStdString(dst.path()));
}

TEST_F(BackupTabTest, WhereARunReadsAndWritesIsLockedUntilItEnds) {
  src.file("a", "1");
  tab->srcEntry()->setText(QString::fromStdString(src.path()));
  tab->setCustomDst(dst / "out");
  const std::vector<QWidget*> locked{tab->srcEntry(), tab->browseSrc(), tab->dstSelect(),
                                     tab->browseDst(), tab->refreshButton()};
  auto allEnabled = [&](bool want) {
    for (QWidget* w : locked) {
      if (w->isEnabled() != want) return false;
    }
    return true;
  };
  tab->startButton()->click();
  // Checked straight after the click, without waiting: the lock must already be on when the click
  // handler returns.
  EXPECT_TRUE(allEnabled(false));
  EXPECT_TRUE(tab->excludeJunk()->isEnabled());  // options apply to the next run
  ASSERT_TRUE(waitFor([&] { return !tab->running(); }));
  EXPECT_TRUE(allEnabled(true));

  // Declining the question about deletions ends the run before it starts.
  dst.file("out/stale", "s");
  // The first run copied "a" into out, so "stale" is the file there with no counterpart in the
  // source, which gives the deletion question something to ask about.
  tab->deleteStale()->setChecked(true);
  ui::dialogs::testHooks().confirms = {false};
  tab->startButton()->click();
  ASSERT_TRUE(waitFor([&] { return tab->startButton()->isEnabled(); }));
  EXPECT_TRUE(allEnabled(true));
}

TEST_F(BackupTabTest, ControlsHaveNamesAndLabelsTheirFields) {
  for (QWidget* w : std::initializer_list<QWidget*>{
           tab->srcEntry(), tab->browseSrc(), tab->dstSelect(), tab->browseDst(),
           tab->excludeEntry(), tab->logEntry(), tab->bar()}) {
    EXPECT_FALSE(w->accessibleName().isEmpty()) << w->metaObject()->className();
  }
  std::map<QString, QWidget*> buddies;
  // A label without a buddy maps to null, and so does a text that no label has, so either case
  // fails the comparisons below.
  for (QLabel* l : tab->findChildren<QLabel*>()) buddies[l->text()] = l->buddy();
  EXPECT_EQ(buddies["源目录"], tab->srcEntry());
  EXPECT_EQ(buddies["目标位置"], tab->dstSelect());
}

// The check box starts as the settings say, each change is saved, and a save that fails is said.
TEST_F(BackupTabTest, KeepingHistoryFollowsTheSettingsAndIsSaved) {
  EXPECT_TRUE(tab->keepHistory()->isChecked());  // on by default
  tab->keepHistory()->setChecked(false);
  // Loading again reads the saved file rather than the cfg in memory, which proves the tick was
  // written at once.
  EXPECT_FALSE(config::Load().History);
  EXPECT_TRUE(test::UiHome::shown().empty());
  std::unique_ptr<BackupTab> next(newBackupTab(nullptr, cfg));
  EXPECT_FALSE(next->keepHistory()->isChecked());

  test::TempDir blocked;
  // The settings folder now points at a regular file, so nothing can be created beneath it and the
  // save fails. This lasts until the test ends.
  test::ScopedEnv unwritable("XDG_CONFIG_HOME", blocked.file("a-file").c_str());
  tab->keepHistory()->setChecked(true);
  ASSERT_EQ(test::UiHome::shown().size(), 1u);
  EXPECT_EQ(test::UiHome::shown()[0].title, "保存设置失败");
  EXPECT_TRUE(cfg.History);  // kept for this session all the same
}

// Every option is kept as it is ticked, not only when a run starts: a window closed without a run
// opens with the ticks it had. They are the form's own; the remembered backup's stay as they were.
TEST_F(BackupTabTest, OptionTicksAreSavedWhenChanged) {
  using Form = config::Config::FormOptions;
  struct Case {
    QCheckBox* box;
    bool Form::*field;
    bool config::Config::*remembered;
  } cases[] = {{tab->excludeJunk(), &Form::ExcludeJunk, &config::Config::ExcludeJunk},
               {tab->skipHidden(), &Form::SkipHidden, &config::Config::SkipHidden},
               {tab->deleteStale(), &Form::DeleteStale, &config::Config::DeleteStale},
               {tab->verifyHash(), &Form::VerifyHash, &config::Config::VerifyHash}};
  // Taken before any tick changes, so each pass can show that the remembered backup's option kept
  // its value while the form's own moved.
  const config::Config before = config::Load();
  for (const Case& c : cases) {
    // Flipping the current state guarantees a real change, whatever the default; setting a box to
    // the state it already has would emit no signal and save nothing.
    bool now = !c.box->isChecked();
    c.box->setChecked(now);
    config::Config saved = config::Load();
    EXPECT_EQ(saved.Form.*c.field, now) << c.box->text();
    EXPECT_EQ(saved.*c.remembered, before.*c.remembered) << c.box->text();
  }
  std::unique_ptr<BackupTab> next(newBackupTab(nullptr, cfg));
  for (const Case& c : cases) EXPECT_EQ(c.box->isChecked(), cfg.Form.*c.field);
}

}  // namespace
}  // namespace kelvo::ui
