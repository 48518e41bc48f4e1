/*
 * Checks how a backup destination is stored in the settings and found again for a run.
 * SetDestination splits a path into the drive's UUID, label and folder, Locate puts it together
 * again from the drives plugged in now, and Prepare builds the options of a run on top of that.
 * TieToDrive brings older settings, which hold only a path, into the same form. Failures are told
 * apart as incomplete settings, an absent drive or a refused folder, and most tests check which
 * one comes back.
 */
#include "remember/remember.h"

#include <gtest/gtest.h>

#include "support/tempdir.h"
#include "words/say.h"

namespace kelvo::remember {
namespace {

using drives::Drive;
using test::ScopedEnv;
using test::TempDir;

Drive drive(const std::string& name, const std::string& path, const std::string& uuid) {
  Drive d;
  d.Name = name;
  d.Path = path;
  d.UUID = uuid;
  return d;
}

// The share has no UUID, so a path on it can't be tied to a drive. The mount folders need not
// exist for the tests that only split or compare paths.
const std::vector<Drive> kPlugged{drive("Backup", "/media/u/Backup", "1234-ABCD"),
                                  drive("share", "/mnt/share", "")};

// The folder is kept relative to the drive's top, so /media/u/Backup/kelvo/ gives kelvo and the
// top itself gives an empty folder. The full path is kept too, without the slash at its end.
TEST(RememberTest, ADestinationOnADriveIsKeptByItsUUIDAndFolder) {
  struct Case {
    std::string dst;
    std::string uuid, label, folder, lastDst;
  } cases[] = {
      {"/media/u/Backup", "1234-ABCD", "Backup", "", "/media/u/Backup"},
      {"/media/u/Backup/kelvo/", "1234-ABCD", "Backup", "kelvo", "/media/u/Backup/kelvo"},
      {"/mnt/share/b", "", "", "", "/mnt/share/b"},  // no UUID: a plain folder
      {"/home/u/backup", "", "", "", "/home/u/backup"},
  };
  for (const Case& c : cases) {
    config::Config cfg;
    // A UUID left from an earlier destination must be cleared when the new one is a plain folder,
    // or the next run would look for the wrong drive.
    cfg.LastDstUUID = "old";
    SetDestination(cfg, c.dst, kPlugged);
    EXPECT_EQ(cfg.LastDstUUID, c.uuid) << c.dst;
    EXPECT_EQ(cfg.LastDstLabel, c.label) << c.dst;
    EXPECT_EQ(cfg.LastDstFolder, c.folder) << c.dst;
    EXPECT_EQ(cfg.LastDst, c.lastDst) << c.dst;
  }
}

// The mount folders are real here because Locate also checks that the drive's folder exists.
TEST(RememberTest, TheDriveIsFoundWhereverItIsMountedNow) {
  TempDir mounts;
  const std::string first = mounts.dir("media/u/Backup"), second = mounts.dir("run/Backup1");
  const std::vector<Drive> plugged{drive("Backup", first, "1234-ABCD")};
  config::Config cfg;
  cfg.LastSrc = "/home/u";
  SetDestination(cfg, first + "/kelvo", plugged);
  EXPECT_EQ(Locate(cfg, plugged).value(), first + "/kelvo");
  std::vector<Drive> elsewhere{drive("Backup", second, "1234-ABCD")};
  EXPECT_EQ(Locate(cfg, elsewhere).value(), second + "/kelvo");
  // The same name in the same place but another UUID is a different drive. It counts as absent, so
  // the backup doesn't land on it.
  std::vector<Drive> sameNameOtherDrive{drive("Backup", first, "9999-0000")};
  auto absent = Locate(cfg, sameNameOtherDrive);
  ASSERT_FALSE(absent.has_value());
  EXPECT_TRUE(base::isError(absent.error(), ErrDriveAbsent));
  EXPECT_EQ(words::say(absent.error()), "备份盘未连接：Backup");
  // A drive listed a moment ago whose folder is gone is not there either.
  std::vector<Drive> pulled{drive("Backup", mounts / "gone", "1234-ABCD")};
  EXPECT_TRUE(base::isError(Locate(cfg, pulled).error(), ErrDriveAbsent));
  // A folder that would lead off the drive (an edited file) is refused, not followed.
  for (const char* folder : {"../..", "/etc", "a/../../b"}) {
    // Written straight into the settings, past SetDestination, as an edit by hand would be. The
    // third one starts inside the drive, but its two steps up lead out of it.
    cfg.LastDstFolder = folder;
    EXPECT_FALSE(Locate(cfg, plugged).has_value()) << folder;
  }
  // Dots that stay on the drive are allowed and resolved: ./a/../b becomes b.
  cfg.LastDstFolder = "./a/../b";
  EXPECT_EQ(Locate(cfg, plugged).value(), first + "/b");
}

// The folder is checked for what it is: a link planted on the drive, at any level, leads off it.
TEST(RememberTest, ALinkWhereTheFolderWasLeadsOffTheDriveAndIsRefused) {
  TempDir mounts, off;
  const std::string top = mounts.dir("KelvoUSB");
  const std::vector<Drive> plugged{drive("KelvoUSB", top, "1234-ABCD")};
  config::Config cfg;
  cfg.LastSrc = "/home/u";
  SetDestination(cfg, top + "/backups/bk", plugged);
  // Neither folder exists yet at this point. That is no error, since a first backup has to start
  // this way.
  EXPECT_EQ(Locate(cfg, plugged).value(), top + "/backups/bk");  // made by the run
  mounts.dir("KelvoUSB/backups");
  mounts.link("KelvoUSB/backups/bk", off.path());
  auto refused = Locate(cfg, plugged);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(words::say(refused.error()), "备份位置已不在备份盘上：" + top + "/backups/bk");
  // The link now stands one level higher, in place of backups. Checking only the last part of the
  // path would miss it.
  test::removeTree(top + "/backups");
  mounts.link("KelvoUSB/backups", off.path());
  EXPECT_FALSE(Locate(cfg, plugged).has_value());
}

// A relative path would depend on the folder the program was started in. Each setting is broken in
// turn while the other is valid, so the message has to name the right key.
TEST(RememberTest, ARelativePathInTheSettingsIsRefusedByItsKey) {
  TempDir mounts;
  config::Config cfg;
  cfg.LastSrc = mounts.path();
  cfg.LastDst = ".";
  auto o = Prepare(cfg, {});
  ASSERT_FALSE(o.has_value());
  EXPECT_EQ(words::say(o.error()), "设置文件中的 last_dst 不是绝对路径：.");
  cfg.LastSrc = "src";
  cfg.LastDst = mounts / "dst";
  EXPECT_EQ(words::say(Prepare(cfg, {}).error()), "设置文件中的 last_src 不是绝对路径：src");
}

// An unmounted drive's path looks like any plain folder, and writing there would fill the system
// disk instead. A path inside the system's mount folders that is on no listed drive is therefore
// reported as absent, while one elsewhere is returned as it stands.
TEST(RememberTest, APlainFolderInTheMountFoldersWithoutItsDriveIsAbsent) {
  // The mount folder contains the user's name, so it is fixed to match the path below.
  ScopedEnv user("USER", "u");
  config::Config cfg;
  // From an older file; the drive is not plugged in.
#ifdef KELVO_PLATFORM_DARWIN
  cfg.LastDst = "/Volumes/Old/backup";
#else
  cfg.LastDst = "/media/u/Old/backup";
#endif
  auto r = Locate(cfg, kPlugged);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(base::isError(r.error(), ErrDriveAbsent));
  cfg.LastDst = "/home/u/backup";
  EXPECT_EQ(Locate(cfg, kPlugged).value(), "/home/u/backup");
  cfg.LastDst = "";
  EXPECT_TRUE(base::isError(Locate(cfg, kPlugged).error(), ErrIncomplete));
}

// TieToDrive returns true only when it changed the settings: the second call finds the UUID
// already there, and a folder on no listed drive stays plain.
TEST(RememberTest, AnOlderPlainDestinationIsTiedToItsDrive) {
  config::Config cfg;
  cfg.LastSrc = "/home/u";
  cfg.LastDst = "/media/u/Backup/kelvo";
  EXPECT_TRUE(TieToDrive(cfg, kPlugged));
  EXPECT_EQ(cfg.LastDstUUID, "1234-ABCD");
  EXPECT_EQ(cfg.LastDstFolder, "kelvo");
  EXPECT_FALSE(TieToDrive(cfg, kPlugged));  // once
  config::Config plain;
  plain.LastDst = "/home/u/b";
  EXPECT_FALSE(TieToDrive(plain, kPlugged));
  EXPECT_EQ(plain.LastDstUUID, "");
}

// Prepare checks the settings, ties an older destination to its drive and gathers the options, so
// it may change the cfg it is given.
TEST(RememberTest, PreparedRunsCarryTheOptionsWithHistoryOn) {
  TempDir home;
  ScopedEnv h("HOME", home.path().c_str());
  home.dir(".ssh");
  home.dir("docs");
  const std::vector<Drive> plugged{drive("Backup", home.dir("Backup"), "1234-ABCD")};
  config::Config cfg;
  EXPECT_TRUE(base::isError(Prepare(cfg, plugged).error(), ErrIncomplete));
  cfg.LastSrc = home.path() + "/";
  cfg.LastDst = home / "Backup";  // tied on the way
  // Patterns are trimmed and empty ones dropped. The hidden folder .ssh is added after them
  // because the source is the home folder, even written with a slash at its end, while docs is not
  // hidden and stays in the backup.
  cfg.BackupExcludes = std::vector<std::string>{" *.tmp ", "", "Library"};
  cfg.ExcludeJunk = false;
  cfg.DeleteStale = true;
  // Turned off on purpose: the prepared run has history on all the same, and only the number of
  // days is taken from the settings.
  cfg.History = false;
  cfg.HistoryDays = 7;
  auto o = Prepare(cfg, plugged);
  ASSERT_TRUE(o.has_value()) << words::say(o.error());
  EXPECT_EQ(cfg.LastDstUUID, "1234-ABCD");
  EXPECT_EQ(o->Src, cfg.LastSrc);
  EXPECT_EQ(o->Dst, home / "Backup");
  EXPECT_EQ(o->Excludes, (std::vector<std::string>{"*.tmp", "Library", ".ssh"}));
  EXPECT_TRUE(o->DeleteStale);
  EXPECT_FALSE(o->VerifyHash);
  EXPECT_TRUE(o->History);
  EXPECT_EQ(o->HistoryDays, 7);
  // Prepare tied the destination above, so with no drive listed it now fails instead of using the
  // path as a plain folder.
  EXPECT_FALSE(Prepare(cfg, {}).has_value());  // the drive is gone
}

// The order is junk names, the user's own patterns, then hidden folders of the home folder.
TEST(RememberTest, JunkNamesComeFirstAndHiddenFoldersOnlyForTheHomeFolder) {
  TempDir home;
  test::ScopedEnv h("HOME", home.path().c_str());
  home.dir(".cache");
  config::Config cfg;
  cfg.BackupExcludes = std::vector<std::string>{"x"};
  std::vector<std::string> all = Excludes(cfg, home.path());
  std::vector<std::string> junk = junk::excludeNames(junk::Builtin());
  // The two extra entries are x and .cache.
  ASSERT_EQ(all.size(), junk.size() + 2);
  EXPECT_EQ(all.front(), junk.front());
  EXPECT_EQ(all.back(), ".cache");
  // A source below the home folder gets no hidden folders, so the user's pattern is the last one.
  EXPECT_EQ(Excludes(cfg, home / "docs").back(), "x");
}

}  // namespace
}  // namespace kelvo::remember
