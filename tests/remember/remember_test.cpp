#include "remember/remember.h"

#include <gtest/gtest.h>

#include "support/tempdir.h"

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

const std::vector<Drive> kPlugged{drive("Backup", "/media/u/Backup", "1234-ABCD"),
                                  drive("share", "/mnt/share", "")};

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
    cfg.LastDstUUID = "old";
    SetDestination(cfg, c.dst, kPlugged);
    EXPECT_EQ(cfg.LastDstUUID, c.uuid) << c.dst;
    EXPECT_EQ(cfg.LastDstLabel, c.label) << c.dst;
    EXPECT_EQ(cfg.LastDstFolder, c.folder) << c.dst;
    EXPECT_EQ(cfg.LastDst, c.lastDst) << c.dst;
  }
}

TEST(RememberTest, TheDriveIsFoundWhereverItIsMountedNow) {
  config::Config cfg;
  cfg.LastSrc = "/home/u";
  SetDestination(cfg, "/media/u/Backup/kelvo", kPlugged);
  EXPECT_EQ(Locate(cfg, kPlugged).value(), "/media/u/Backup/kelvo");
  std::vector<Drive> elsewhere{drive("Backup", "/run/media/u/Backup1", "1234-ABCD")};
  EXPECT_EQ(Locate(cfg, elsewhere).value(), "/run/media/u/Backup1/kelvo");
  std::vector<Drive> sameNameOtherDrive{drive("Backup", "/media/u/Backup", "9999-0000")};
  auto absent = Locate(cfg, sameNameOtherDrive);
  ASSERT_FALSE(absent.has_value());
  EXPECT_TRUE(base::isError(absent.error(), ErrDriveAbsent));
  EXPECT_EQ(absent.error().message(), "备份盘未连接：Backup");
  // A folder that would lead off the drive (an edited file) is refused, not followed.
  for (const char* folder : {"../..", "/etc", "a/../../b"}) {
    cfg.LastDstFolder = folder;
    EXPECT_FALSE(Locate(cfg, kPlugged).has_value()) << folder;
  }
  cfg.LastDstFolder = "./a/../b";
  EXPECT_EQ(Locate(cfg, kPlugged).value(), "/media/u/Backup/b");
}

TEST(RememberTest, APlainFolderInTheMountFoldersWithoutItsDriveIsAbsent) {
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

TEST(RememberTest, PreparedRunsCarryTheOptionsWithHistoryOn) {
  TempDir home;
  ScopedEnv h("HOME", home.path().c_str());
  home.dir(".ssh");
  home.dir("docs");
  config::Config cfg;
  EXPECT_TRUE(base::isError(Prepare(cfg, kPlugged).error(), ErrIncomplete));
  cfg.LastSrc = home.path() + "/";
  cfg.LastDst = "/media/u/Backup";  // tied on the way
  cfg.BackupExcludes = std::vector<std::string>{" *.tmp ", "", "Library"};
  cfg.ExcludeJunk = false;
  cfg.DeleteStale = true;
  cfg.History = false;
  cfg.HistoryDays = 7;
  auto o = Prepare(cfg, kPlugged);
  ASSERT_TRUE(o.has_value()) << o.error().message();
  EXPECT_EQ(cfg.LastDstUUID, "1234-ABCD");
  EXPECT_EQ(o->Src, cfg.LastSrc);
  EXPECT_EQ(o->Dst, "/media/u/Backup");
  EXPECT_EQ(o->Excludes, (std::vector<std::string>{"*.tmp", "Library", ".ssh"}));
  EXPECT_TRUE(o->DeleteStale);
  EXPECT_FALSE(o->VerifyHash);
  EXPECT_TRUE(o->History);
  EXPECT_EQ(o->HistoryDays, 7);
  EXPECT_FALSE(Prepare(cfg, {}).has_value());  // the drive is gone
}

TEST(RememberTest, JunkNamesComeFirstAndHiddenFoldersOnlyForTheHomeFolder) {
  TempDir home;
  test::ScopedEnv h("HOME", home.path().c_str());
  home.dir(".cache");
  config::Config cfg;
  cfg.BackupExcludes = std::vector<std::string>{"x"};
  std::vector<std::string> all = Excludes(cfg, home.path());
  std::vector<std::string> junk = junk::excludeNames(junk::Builtin());
  ASSERT_EQ(all.size(), junk.size() + 2);
  EXPECT_EQ(all.front(), junk.front());
  EXPECT_EQ(all.back(), ".cache");
  EXPECT_EQ(Excludes(cfg, home / "docs").back(), "x");
}

}  // namespace
}  // namespace kelvo::remember
