/*
 * Checks how the settings are located, read, merged, encoded and saved, mostly through a real file
 * in a throwaway home folder. The fixture points HOME at that folder and clears XDG_CONFIG_HOME,
 * so Path(), Load() and Save() meet at one known place. Tests either write text there and load it,
 * or save a Config and read the result back; the checks of strictness hand a string to decode()
 * and touch no file. Where two Config values share the file they play two processes, and the order
 * of their loads and saves matters.
 */
#include "config/config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/locations.h"
#include "base/path.h"
#include "support/tempdir.h"
#include "words/say.h"

namespace kelvo::config {
namespace {

using test::readFile;
using test::ScopedEnv;
using test::TempDir;

// Spelled out instead of taken from Default(), so a changed default list makes the tests fail. The
// last entry is computed before any fixture sets HOME, so the comparisons hold only while it does
// not depend on that variable.
const std::vector<std::string> kDefaults{"Library", "AppData/Local/Temp", ".cache", ".npm",
                                         base::homeTrash()};

// The settings folder below the home folder.
#ifdef KELVO_PLATFORM_DARWIN
const std::string kDir = "Library/Application Support/kelvo";
#else
const std::string kDir = ".config/kelvo";
#endif

// Members are built in the order declared: the folder must exist before HOME can name it. They go
// in reverse, so the variables are dealt with before the folder is. GoogleTest builds a new
// fixture for each test, so none sees the settings of another.
class ConfigTest : public ::testing::Test {
 protected:
  TempDir home;
  ScopedEnv h{"HOME", home.path().c_str()};
  // A value left over from the session would win over HOME where the platform honours it, and the
  // tests would then read and overwrite real settings.
  ScopedEnv x{"XDG_CONFIG_HOME", nullptr};
  std::string file = home / (kDir + "/config.json");

  // Goes through Load() and not decode(), so reading the file is tested too. The text stays on
  // disk afterwards, and a later Load() or Save() in the same test works on it.
  Config loadFrom(const std::string& text) {
    home.file(kDir + "/config.json", text);
    return Load();
  }
};

TEST_F(ConfigTest, PathFollowsTheConfigFolderThenAPrivateRuntimeFolder) {
  EXPECT_EQ(Path(), file);
#ifndef KELVO_PLATFORM_DARWIN
  {
    // The block ends this override, so the checks of the fallback below start again without the
    // variable.
    ScopedEnv xdg("XDG_CONFIG_HOME", "/xdg");
    EXPECT_EQ(Path(), "/xdg/kelvo/config.json");
  }
#endif
  TempDir run;
  ScopedEnv noHome("HOME", nullptr);
  ScopedEnv runtime("XDG_RUNTIME_DIR", run.path().c_str());
  // Both variables name the same folder, so one expected path serves whichever of them the
  // platform consults.
  ScopedEnv tmp("TMPDIR", run.path().c_str());
  EXPECT_EQ(Path(), run / "kelvo/config.json");
  struct stat st {};
  // Nothing has been saved yet, so Path() itself must have created the folder. lstat does not
  // follow links, so a link in its place would be judged as a link.
  ASSERT_EQ(::lstat(base::path::parent(Path().value()).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// Without a home, no settings file that someone else could have put in a shared folder is read,
// and none is written there.
TEST_F(ConfigTest, WithoutAHomeSettingsPlantedInASharedFolderAreNeverRead) {
#ifdef KELVO_PLATFORM_DARWIN
  GTEST_SKIP() << "macOS gives every user a TMPDIR of their own";
#endif
  // `run` is the private folder and `shared` the one open to others. A fallback to TMPDIR would
  // find the planted file and return "/planted".
  TempDir shared, run;
  const std::string planted = R"({"last_src": "/planted", "last_dst": "/elsewhere"})";
  shared.file("kelvo/config.json", planted);
  ScopedEnv noHome("HOME", nullptr);
  ScopedEnv runtime("XDG_RUNTIME_DIR", run.path().c_str());
  ScopedEnv tmp("TMPDIR", shared.path().c_str());
  EXPECT_EQ(Load().LastSrc, "");
  Config c = Default();
  c.LastSrc = "/mine";
  // An Error is true when something failed, so ASSERT_FALSE means that the save went through. It
  // has to land in `run`: the next line reads it back, and the one after finds the planted text
  // unchanged.
  ASSERT_FALSE(c.Save());
  EXPECT_EQ(Load().LastSrc, "/mine");
  EXPECT_EQ(readFile(shared / "kelvo/config.json"), planted);
}

// The private folder itself planted beforehand: as a link to another's folder, or as a folder of
// another user's. Neither is read from nor written into.
TEST_F(ConfigTest, WithoutAHomeAPlantedSettingsFolderIsRefused) {
  const std::string planted = R"({"last_src": "/planted"})";
  struct Case {
    const char* name;
    bool needsRoot;
    // Lambdas without captures convert to this plain function pointer, which lets each case in the
    // table bring its own set-up.
    void (*plant)(const TempDir& run, const TempDir& other);
  };
  const Case cases[] = {
      {"a link", false,
       [](const TempDir& run, const TempDir& other) { run.link("kelvo", other / "kelvo"); }},
      {"another user's folder", true,
       [](const TempDir& run, const TempDir&) {
         std::string dir = run / "kelvo";
         ::mkdir(dir.c_str(), 0755);
         // The id only has to differ from that of the user running the test. A failed ASSERT
         // leaves just this lambda, which is allowed because it returns void; the loop that called
         // it goes on.
         ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
         std::string f = run.file("kelvo/config.json", R"({"last_src": "/planted"})");
         ASSERT_EQ(::chown(f.c_str(), 65534, 65534), 0);
       }},
  };
  for (const Case& k : cases) {
    // Giving a folder to another user takes root. Passing over the one case, and not skipping the
    // test, keeps the link case running for everybody.
    if (k.needsRoot && ::geteuid() != 0) continue;
    TempDir run, other;
    other.file("kelvo/config.json", planted);
    k.plant(run, other);
    ScopedEnv noHome("HOME", nullptr);
    ScopedEnv runtime("XDG_RUNTIME_DIR", run.path().c_str());
    ScopedEnv tmp("TMPDIR", run.path().c_str());
    EXPECT_EQ(Load().LastSrc, "") << k.name;
    base::Error err = Default().Save();
    ASSERT_TRUE(err) << k.name;
    // The message has to name the variable, so that the user learns what to set.
    EXPECT_NE(words::say(err).find("HOME"), std::string::npos) << words::say(err);
    // In the link case, a save that followed the link would have rewritten this file.
    EXPECT_EQ(readFile(other / "kelvo/config.json"), planted) << k.name;
  }
}

TEST_F(ConfigTest, MissingEmptyOrInvalidFilesGiveTheDefaults) {
  Config none = Load();
  // A missing file leaves the rules without a value, which is not the same as an empty list; the
  // encoding keeps the two apart as null and [].
  EXPECT_FALSE(none.CustomRules.has_value());
  EXPECT_EQ(none.BackupExcludes, kDefaults);
  EXPECT_EQ(none.LastSrc, "");
  const char* invalid[] = {
      "{}",
      "null",
      R"({"custom_rules": [{"name": "x", "kind": 0}], )",   // syntax error
      R"({"custom_rules": [{"name": "x", "kind": "0"}]})",  // wrong type
      R"({"custom_rules": [{"name": "x", "kind": 1.5}]})",
      R"({"last_src": 3, "custom_rules": [{"name": "x", "kind": 0}]})",
      "[1, 2]",
      "\"text\"",
      "{\"last_src\": \"\xff\xfe\"}",  // invalid UTF-8
      "\x00\x01\x02binary",
  };
  // One bad value spoils the whole file. The text with last_src 3 also holds a well-formed rule,
  // and that rule must not come through.
  for (const char* text : invalid) {
    Config c = loadFrom(text);
    EXPECT_FALSE(c.CustomRules && !c.CustomRules->empty()) << text;
    EXPECT_EQ(c.BackupExcludes, kDefaults) << text;
    EXPECT_EQ(c.LastSrc, "") << text;
  }
}

TEST_F(ConfigTest, HostileFilesNeverCrash) {
  // A parser that calls itself for each bracket without a depth limit would run out of stack on
  // 100,000 of them.
  EXPECT_EQ(loadFrom(std::string(100000, '[') + std::string(100000, ']')).BackupExcludes,
            kDefaults);
  // 17 << 20 is 17,825,792 letters. The JSON is valid, so only its size can be the reason that
  // last_src comes back empty.
  std::string huge = "{\"last_src\": \"" + std::string(17 << 20, 'a') + "\"}";
  EXPECT_EQ(loadFrom(huge).LastSrc, "");
}

TEST_F(ConfigTest, KeysMatchExactlyThenWithoutCase) {
  // Keys in another case still find their fields, in nested objects too. The unknown key is passed
  // over with everything in it, and a null leaves last_dst at its default.
  Config c = loadFrom(R"({"LAST_SRC": "/src", "Custom_Rules": [{"NAME": "obj", "Kind": 1,
      "markers": ["Makefile"]}], "unknown": {"deep": [1]}, "last_dst": null})");
  EXPECT_EQ(c.LastSrc, "/src");
  ASSERT_TRUE(c.CustomRules.has_value());
  EXPECT_EQ(*c.CustomRules, (std::vector<junk::Rule>{{"obj", junk::KindFile, {"Makefile"}}}));
  EXPECT_EQ(c.LastDst, "");
}

TEST_F(ConfigTest, StoredExclusionsComeFirstAndDefaultsAreNotRepeated) {
  // One stored entry and five defaults give six, the stored one in front.
  EXPECT_EQ(loadFrom(R"({"backup_excludes": ["node_modules"]})").BackupExcludes,
            (std::vector<std::string>{"node_modules", "Library", "AppData/Local/Temp", ".cache",
                                      ".npm", base::homeTrash()}));
  // A file of an earlier version, which knew only the macOS Trash, gains this platform's.
  auto earlier = loadFrom(R"({"backup_excludes": [".Trash", ".npm"]})").BackupExcludes.value();
  EXPECT_NE(std::find(earlier.begin(), earlier.end(), base::homeTrash()), earlier.end());
  // The file still holds the two stored entries. Loading adds the defaults and saving writes the
  // longer list, so a second load must recognise them; otherwise the list would grow with each
  // round.
  Config c = Load();
  ASSERT_FALSE(c.Save());
  Config again = Load();
  EXPECT_EQ(again.BackupExcludes, c.BackupExcludes);
}

TEST_F(ConfigTest, SaveWritesTheExactLayout) {
  Config c = Default();
  c.CustomRules = std::vector<junk::Rule>{{"a<b>&c", junk::KindDir, {"m.json", "n"}},
                                          {"日志", junk::KindFile, {}}};
  // The three bytes are U+2028 in UTF-8, which the file must hold as an escape. The x that follows
  // is no hex digit, so it ends the last byte.
  c.LastSrc = "/src\xe2\x80\xa8x";
  c.History = false;
  c.HistoryDays = 30;
  ASSERT_FALSE(c.Save());
  // Compared byte for byte: the order of the keys, the indent of two spaces and the lack of a
  // final newline all count. A new setting has to be added here at its place.
  std::string want = R"({
  "custom_rules": [
    {
      "name": "a\u003cb\u003e\u0026c",
      "kind": 0,
      "markers": [
        "m.json",
        "n"
      ]
    },
    {
      "name": "日志",
      "kind": 1
    }
  ],
  "backup_excludes": [
    "Library",
    "AppData/Local/Temp",
    ".cache",
    ".npm",
    "TRASH"
  ],
  "last_src": "/src\u2028x",
  "last_dst": "",
  "history": false,
  "history_days": 30,
  "last_dst_uuid": "",
  "last_dst_label": "",
  "last_dst_folder": "",
  "exclude_junk": true,
  "skip_hidden": true,
  "delete_stale": false,
  "verify_hash": false,
  "excludes_as_is": false,
  "window_width": 0,
  "window_height": 0,
  "window_tab": 0,
  "auto_backup": true,
  "start_at_login": false,
  "auto_backup_schedule": "plug_in",
  "remind": true,
  "remind_days": 7,
  "last_reminder": 0,
  "remembered_at": 0,
  "last_run_time": 0,
  "last_run_outcome": "",
  "last_run_failed": 0,
  "last_success": 0,
  "last_verify_time": 0,
  "last_verify_problems": 0,
  "auto_verify": true,
  "confirmed_origins": [],
  "form_exclude_junk": true,
  "form_skip_hidden": true,
  "form_delete_stale": false,
  "form_verify_hash": false
})";
  // The trash folder differs between platforms, so its name goes in for the placeholder, whose
  // length is 5.
  want.replace(want.find("TRASH"), 5, base::homeTrash());
  EXPECT_EQ(readFile(file), want);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // A new file is for its owner alone; the mask drops the file type bits that stat returns with
  // the mode.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  Config back = Load();
  EXPECT_EQ(back.CustomRules, c.CustomRules);
  EXPECT_EQ(back.LastSrc, c.LastSrc);
  EXPECT_FALSE(back.History);
  EXPECT_EQ(back.HistoryDays, 30);
}

TEST_F(ConfigTest, FilesWithoutTheHistoryKeysKeepHistoryOn) {
  Config c = loadFrom(R"({"last_src": "/src"})");
  EXPECT_TRUE(c.History);
  EXPECT_EQ(c.HistoryDays, kHistoryDays);
  // A value of the wrong type makes the file unusable, like any other.
  EXPECT_FALSE(decode(R"({"history": "yes"})").has_value());
  // 1.5 is a number but not a whole one: the file is refused, and the value is not rounded.
  EXPECT_FALSE(decode(R"({"history_days": 1.5})").has_value());
}

TEST_F(ConfigTest, TheRememberedBackupAndTheWindowRoundTrip) {
  Config c = Default();
  c.LastSrc = "/home/u";
  c.LastDst = "/media/u/Backup/kelvo";
  c.LastDstUUID = "1234-ABCD";
  c.LastDstLabel = "Backup 盘";
  c.LastDstFolder = "kelvo";
  c.ExcludeJunk = false;
  c.SkipHidden = false;
  c.DeleteStale = true;
  c.VerifyHash = true;
  // ExcludeJunk and VerifyHash differ from the remembered options above, so a mix-up of
  // exclude_junk with form_exclude_junk would show.
  c.Form = {.ExcludeJunk = true, .SkipHidden = false, .DeleteStale = true, .VerifyHash = false};
  // Without this flag the load would add the defaults to the list below, and "*.tmp" would come
  // back with five more entries.
  c.ExcludesAsIs = true;
  c.BackupExcludes = std::vector<std::string>{"*.tmp"};
  c.WindowWidth = 1200;
  c.WindowHeight = 800;
  c.WindowTab = 1;
  c.AutoBackup = config::Schedule::Daily;
  c.StartAtLogin = true;
  c.Remind = false;
  c.RemindDays = 3;
  c.LastReminder = 1700000100;
  c.RememberedAt = 1700000000;
  c.LastRunTime = 1700003600;
  c.LastRunOutcome = RunOutcome::DoneWithFailures;
  c.LastRunFailed = 4;
  c.LastSuccess = 1700003600;
  c.LastVerifyTime = 1700007200;
  c.LastVerifyProblems = 2;
  c.AutoVerify = false;
  c.ConfirmedOrigins = {{"1234-ABCD", "kelvo", "/media/u/Backup/kelvo", "/home/u"},
                        {"", "", "/srv/backup", "/srv/data"}};
  ASSERT_FALSE(c.Save());
  Config back = Load();
  // Comparing the encoded texts checks every written setting at once.
  EXPECT_EQ(encode(back), encode(c));
  EXPECT_EQ(back.ConfirmedOrigins, c.ConfirmedOrigins);
  // The box as the user left it: no default comes back.
  EXPECT_EQ(back.BackupExcludes, (std::vector<std::string>{"*.tmp"}));
}

TEST_F(ConfigTest, AFileOfAnEarlierVersionLoadsWithTheNewDefaults) {
  Config c = loadFrom(R"({"custom_rules": null, "backup_excludes": ["*.tmp"],
                          "last_src": "/src", "last_dst": "/media/u/Backup",
                          "history": true, "history_days": 90})");
  EXPECT_EQ(c.LastDst, "/media/u/Backup");
  EXPECT_EQ(c.LastDstUUID, "");
  EXPECT_TRUE(c.ExcludeJunk);
  EXPECT_TRUE(c.SkipHidden);
  EXPECT_FALSE(c.DeleteStale || c.VerifyHash || c.StartAtLogin);
  EXPECT_EQ(c.AutoBackup, Schedule::Off);  // it never started backups by itself
  EXPECT_EQ(c.LastRunOutcome, RunOutcome::None);
  EXPECT_EQ(c.RemindDays, kRemindDays);
  EXPECT_TRUE(c.AutoVerify);  // on by default, also for a file that predates it
  EXPECT_EQ(c.WindowWidth, 0);
  EXPECT_EQ(c.BackupExcludes->size(), 1 + kDefaults.size());  // the defaults added as before
  for (const char* bad :
       {R"({"auto_backup": 1})", R"({"window_width": "wide"})", R"({"last_dst_uuid": 5})",
        R"({"excludes_as_is": null, "skip_hidden": []})"}) {
    EXPECT_FALSE(decode(bad).has_value()) << bad;
  }
  // The older switch was a plain boolean; true becomes the plug-in schedule, here under a key in
  // capitals as well.
  EXPECT_EQ(decode(R"({"AUTO_BACKUP": true})")->AutoBackup, Schedule::PlugIn);
  // One set of options served the form and the remembered backup: the form opens with them.
  Config one = *decode(R"({"exclude_junk": false, "delete_stale": true, "verify_hash": true})");
  EXPECT_FALSE(one.Form.ExcludeJunk);
  // skip_hidden is in neither form, so it keeps its default of true; the other two come from the
  // older keys.
  EXPECT_TRUE(one.Form.SkipHidden && one.Form.DeleteStale && one.Form.VerifyHash);
  Config own = *decode(R"({"delete_stale": true, "form_delete_stale": false})");
  // Once the form has a key of its own, that key wins over the shared one.
  EXPECT_FALSE(own.Form.DeleteStale);
}

TEST_F(ConfigTest, TheScheduleIsReadFromEveryVersionOfTheFile) {
  // A new user starts with a schedule, but a file that says nothing about it means Off, as the
  // first rows below show: an existing user must not get backups unasked.
  EXPECT_EQ(Default().AutoBackup, Schedule::PlugIn);
  EXPECT_EQ(Load().AutoBackup, Schedule::PlugIn);  // no file: a new user
  struct Case {
    const char* text;
    Schedule want;
  } cases[] = {
      {R"({})", Schedule::Off},
      {R"(null)", Schedule::Off},
      {R"({"auto_backup": true})", Schedule::PlugIn},
      {R"({"auto_backup": false})", Schedule::Off},
      {R"({"auto_backup_schedule": "hourly", "auto_backup": false})", Schedule::Hourly},
      {R"({"auto_backup": true, "auto_backup_schedule": "daily"})", Schedule::Daily},
      {R"({"auto_backup": true, "auto_backup_schedule": "off"})", Schedule::Off},
      {R"({"auto_backup": true, "auto_backup_schedule": "weekly"})", Schedule::PlugIn},
      {R"({"auto_backup_schedule": null})", Schedule::Off},
  };
  // A known schedule word wins over the boolean: "hourly" beside false gives Hourly. An unknown
  // word such as "weekly" is passed over and the boolean decides, so true gives PlugIn.
  for (const Case& c : cases) {
    std::optional<Config> cfg = decode(c.text);
    ASSERT_TRUE(cfg) << c.text;
    EXPECT_EQ(cfg->AutoBackup, c.want) << c.text;
  }
  for (const char* bad : {R"({"auto_backup_schedule": 1})", R"({"last_run_time": "now"})",
                          R"({"remind": "yes"})", R"({"last_run_outcome": false})"}) {
    EXPECT_FALSE(decode(bad).has_value()) << bad;
  }
  // An unknown word is still a string and reads as None; only a value of another type, like the
  // false above, makes the file unusable.
  EXPECT_EQ(decode(R"({"last_run_outcome": "exploded"})")->LastRunOutcome, RunOutcome::None);
}

TEST_F(ConfigTest, SaveKeepsANewerRunOfTheSameBackupThatAnotherProcessRecorded) {
  Config window = Default();
  window.LastSrc = "/home/u";
  window.LastDstUUID = "1234-ABCD";
  window.LastRunTime = 100;
  window.LastRunOutcome = RunOutcome::Done;
  window.LastSuccess = 100;
  ASSERT_FALSE(window.Save());

  Config cli = Load();  // kelvo-cli backup, meanwhile
  cli.LastRunTime = 200;
  cli.LastRunOutcome = RunOutcome::DoneWithFailures;
  cli.LastRunFailed = 2;
  cli.LastSuccess = 200;
  ASSERT_FALSE(cli.Save());

  // The window still holds the run of 100 while the file has 200. Save has to compare the two and
  // keep the file's run, with its outcome and failure count, yet take the width from the window.
  window.WindowWidth = 900;  // the window saves what it holds, with the run it knows of
  ASSERT_FALSE(window.Save());
  Config now = Load();
  EXPECT_EQ(now.WindowWidth, 900);
  EXPECT_EQ(now.LastRunTime, 200);
  EXPECT_EQ(now.LastRunOutcome, RunOutcome::DoneWithFailures);
  EXPECT_EQ(now.LastRunFailed, 2);
  // True means that something newer was taken over, so the saves changed the file but left the
  // object at 100. A caller that wants the newer run in memory has to ask for it here.
  EXPECT_TRUE(adoptNewerRun(window, now));
  EXPECT_EQ(window.LastSuccess, 200);

  // Another backup remembered since: the run of the one before is no run of it.
  window.LastDstUUID = "5678-EF01";
  window.LastRunTime = 0;
  window.LastRunOutcome = RunOutcome::None;
  ASSERT_FALSE(window.Save());
  // The file held a run of 200, newer than 0, but for another drive id, so it is not carried over.
  EXPECT_EQ(Load().LastRunTime, 0);
}

TEST_F(ConfigTest, SaveKeepsANewerVerifyOfTheSameBackupThatAnotherProcessRecorded) {
  Config window = Default();
  window.LastSrc = "/home/u";
  window.LastDstUUID = "1234-ABCD";
  window.LastRunTime = 100;
  window.LastVerifyTime = 50;
  window.LastVerifyProblems = 4;
  ASSERT_FALSE(window.Save());

  Config cli = Load();  // kelvo-cli verify, meanwhile, with no run since
  // Both sides have the run of 100, so a newer verify has to be found by its own time. The 0
  // problems are a real result and must replace the window's 4.
  cli.LastVerifyTime = 300;
  cli.LastVerifyProblems = 0;
  ASSERT_FALSE(cli.Save());

  window.WindowWidth = 900;
  ASSERT_FALSE(window.Save());
  Config now = Load();
  EXPECT_EQ(now.WindowWidth, 900);
  EXPECT_EQ(now.LastVerifyTime, 300);
  EXPECT_EQ(now.LastVerifyProblems, 0);
  EXPECT_EQ(now.LastRunTime, 100);
  EXPECT_TRUE(adoptNewerRun(window, now));
  EXPECT_EQ(window.LastVerifyTime, 300);
  EXPECT_EQ(window.LastVerifyProblems, 0);
  EXPECT_FALSE(adoptNewerRun(window, now)) << "nothing newer the second time";

  // An older verify in the file never replaces the one the window holds.
  window.LastVerifyTime = 400;
  window.LastVerifyProblems = 1;
  // 300 in the file is older than 400 in the window, so nothing is taken over and the function
  // says so.
  EXPECT_FALSE(adoptNewerRun(window, now));
  EXPECT_EQ(window.LastVerifyProblems, 1);

  // Nor is a verify of the backup remembered before another one's.
  Config other = window;
  other.LastDstUUID = "5678-EF01";
  other.LastVerifyTime = 0;
  other.LastVerifyProblems = 0;
  EXPECT_FALSE(adoptNewerRun(other, now));
  EXPECT_EQ(other.LastVerifyTime, 0);
}

TEST_F(ConfigTest, SaveKeepsAnOriginalPlaceThatAnotherProcessConfirmed) {
  Config window = Default();
  ASSERT_FALSE(window.Save());
  Config cli = Load();  // kelvo-cli restore --confirm-origin, meanwhile
  // The window's list is empty when it saves below. Writing it as it stands would drop this
  // confirmation, so Save has to keep the entries it finds in the file.
  cli.ConfirmedOrigins.push_back({"", "", "/srv/backup", "/srv/data"});
  ASSERT_FALSE(cli.Save());
  window.WindowWidth = 900;
  ASSERT_FALSE(window.Save());
  EXPECT_EQ(Load().ConfirmedOrigins, cli.ConfirmedOrigins);
  for (const char* bad : {R"({"confirmed_origins": {}})", R"({"confirmed_origins": [1]})",
                          R"({"confirmed_origins": [{"src": 2}]})"}) {
    EXPECT_FALSE(decode(bad).has_value()) << bad;
  }
}

TEST_F(ConfigTest, NeverSetIsNullAndEmptiedIsAnEmptyArray) {
  // A bare Config, unlike Default(), has no list of exclusions either, so both keys are written as
  // null.
  Config c;
  EXPECT_NE(encode(c).find("\"custom_rules\": null,\n  \"backup_excludes\": null,"),
            std::string::npos);
  c.CustomRules.emplace();
  EXPECT_NE(encode(c).find("\"custom_rules\": [],"), std::string::npos);
  c = loadFrom(R"({"custom_rules": []})");
  ASSERT_TRUE(c.CustomRules.has_value());
  EXPECT_TRUE(c.CustomRules->empty());
}

TEST_F(ConfigTest, SaveCreatesMissingFoldersAndKeepsAnExistingFilesMode) {
  ASSERT_FALSE(Default().Save());
  struct stat st {};
  ASSERT_EQ(::stat((home / kDir).c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  ::chmod(file.c_str(), 0640);
  // The new file of the first save had 0600. The second save must keep the 0640 set in between,
  // even though it replaces the file.
  ASSERT_FALSE(Default().Save());
  ::stat(file.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(ConfigTest, SaveReportsThePlatformError) {
  // A plain file takes the folder's name, so the folder cannot be created, whoever runs the test.
  home.file(kDir, "a file where the folder should be");
  base::Error err = Default().Save();
  ASSERT_TRUE(err);
  EXPECT_NE(words::say(err).find(home / kDir), std::string::npos);
}

TEST_F(ConfigTest, APipeOrAHugeRuleListIsReadWithoutWaiting) {
  home.dir(kDir);
  // Opening a pipe for reading normally waits for a writer, and there is none: a mistake here
  // would hang the test, not fail it.
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  EXPECT_EQ(Load().BackupExcludes, kDefaults);  // returns: nothing blocks on the pipe
  ::unlink(file.c_str());
  // One rule here and 99,999 from the loop make 100,000. They lie side by side and not nested, so
  // unlike the brackets above they must all be read.
  std::string many = "{\"custom_rules\": [{}";
  for (int i = 1; i < 100000; ++i) many += ",{}";
  Config c = loadFrom(many + "]}");
  ASSERT_TRUE(c.CustomRules.has_value());
  EXPECT_EQ(c.CustomRules->size(), 100000u);
}

TEST_F(ConfigTest, SaveReplacesTheFileWholeAndKeepsALinkedFileWhereItLives) {
  TempDir dotfiles;
  std::string real = dotfiles.file("kelvo.json", "{}");
  home.dir(kDir);
  ASSERT_EQ(::symlink(real.c_str(), file.c_str()), 0);
  Config c = Default();
  c.LastSrc = "/src";
  ASSERT_FALSE(c.Save());
  struct stat st {};
  ::lstat(file.c_str(), &st);
  // Renaming a new file onto the link itself would have turned it into a plain file and left the
  // linked one out of date.
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(Load().LastSrc, "/src");
  size_t entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dotfiles.path())) (void)e, ++entries;
  EXPECT_EQ(entries, 1u);  // no temporary file left beside it
  // Root may write into a read-only folder, so the failure below could not be brought about.
  if (::geteuid() == 0) return;
  // A save that cannot complete leaves the old file as it was.
  ::chmod(dotfiles.path().c_str(), 0555);
  c.LastSrc = "/other";
  // Writing in place needs no permission on the folder. That the save fails shows it goes through
  // a new file there, which is why the old content survives.
  EXPECT_TRUE(c.Save());
  ::chmod(dotfiles.path().c_str(), 0755);
  EXPECT_EQ(Load().LastSrc, "/src");
}

TEST_F(ConfigTest, AnUnusableFileIsSetAsideBeforeAnySaveCanReplaceIt) {
  EXPECT_EQ(SetAsideUnusable(), "");  // nothing there
  loadFrom(R"({"custom_rules": [{"name": "mine"}]})");
  EXPECT_EQ(SetAsideUnusable(), "");  // fine as it is
  loadFrom("");
  EXPECT_EQ(SetAsideUnusable(), "");  // empty: nothing to keep
  // The second round finds .bad taken and must choose .bad.2, so the first file set aside is never
  // overwritten.
  for (const char* want : {".bad", ".bad.2"}) {
    loadFrom(R"({"custom_rules": [{"name": "mine"},)");  // cut short
    EXPECT_EQ(SetAsideUnusable(), file + want);
    // The file is moved, not copied: the next save starts afresh and has nothing to replace.
    EXPECT_FALSE(test::exists(file));
    EXPECT_EQ(readFile(file + want), R"({"custom_rules": [{"name": "mine"},)");
  }
  ASSERT_FALSE(Default().Save());
  EXPECT_EQ(readFile(file + ".bad"), R"({"custom_rules": [{"name": "mine"},)");
}

TEST(RulesFromConfigTest, BuiltinThenCustomAsANewList) {
  Config c;
  EXPECT_EQ(rulesFromConfig(c).size(), 17u);
  c.CustomRules = std::vector<junk::Rule>{{"x", junk::KindDir, {}}};
  auto rules = rulesFromConfig(c);
  ASSERT_EQ(rules.size(), 18u);
  EXPECT_EQ(rules.back().Name, "x");
  // The list was returned by value, so a rule added to the settings afterwards does not reach it:
  // it stays at 17 + 1 = 18.
  c.CustomRules->push_back({"y", junk::KindDir, {}});
  EXPECT_EQ(rules.size(), 18u);
}

}  // namespace
}  // namespace kelvo::config
