// The freedesktop.org Trash of Linux: files/ and info/ under the data folder.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>

#include "support/tempdir.h"
#include "trash/trash.h"
#include "trash/trash_internal.h"
#include "trash/trash_support.h"

namespace kelvo::trash {
namespace {

using test::exists;
using test::readFile;
using test::ScopedEnv;
using test::TempDir;

class MoveTest : public ::testing::Test {
 protected:
  TempDir home;
  ScopedEnv h{"HOME", home.path().c_str()};
  ScopedEnv d{"XDG_DATA_HOME", nullptr};
  std::string trash = home / ".local/share/Trash";

  std::string info(const std::string& name) {
    return readFile(trash + "/info/" + name + ".trashinfo");
  }
};

TEST_F(MoveTest, RenamesIntoFilesWithARestorableInfoFile) {
  std::string victim = home.file("proj/my app/node_modules/x", "data");
  (void)victim;
  home.dir(".local/share/Trash/files/node_modules");
  ASSERT_FALSE(Move(home / "proj/my app/node_modules"));
  EXPECT_FALSE(exists(home / "proj/my app/node_modules"));
  EXPECT_EQ(readFile(trash + "/files/node_modules 2/x"), "data");
  std::regex want(
      "\\[Trash Info\\]\nPath=" + home.path() +
      "/proj/my%20app/node_modules\nDeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n");
  EXPECT_TRUE(std::regex_match(info("node_modules 2"), want)) << info("node_modules 2");
}

TEST_F(MoveTest, MissingTrashIsCreatedPrivate) {
  home.file("a.txt");
  ASSERT_FALSE(Move(home / "a.txt"));
  for (const char* d : {"", "/files", "/info"}) {
    struct stat st {};
    ASSERT_EQ(::lstat((trash + d).c_str(), &st), 0) << d;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << d;
  }
  EXPECT_TRUE(exists(trash + "/files/a.txt"));
}

TEST_F(MoveTest, AnInfoFileAloneMakesTheNameTaken) {
  home.file(".local/share/Trash/info/a.txt.trashinfo", "[Trash Info]\n");
  home.file("a.txt");
  ASSERT_FALSE(Move(home / "a.txt"));
  EXPECT_TRUE(exists(trash + "/files/a.txt 2"));
}

TEST_F(MoveTest, MissingPathFailsWithTheRenameErrorAndLeavesNoInfo) {
  base::Error err = Move(home / "nothing");
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message().rfind("rename " + home / "nothing", 0), 0u) << err.message();
  EXPECT_FALSE(exists(trash + "/info/nothing.trashinfo"));
}

TEST_F(MoveTest, PathsThatNameNoEntryAreRefused) {
  for (const char* p : {"/", ".", "..", "a/.."}) {
    base::Error err = Move(p);
    EXPECT_TRUE(err) << p;
  }
  EXPECT_FALSE(exists(trash + "/files/.."));
}

TEST_F(MoveTest, RefusesATrashFolderThatIsALink) {
  TempDir elsewhere;
  home.dir(".local/share/Trash/info");
  home.link(".local/share/Trash/files", elsewhere.path());
  home.file("a.txt");
  EXPECT_TRUE(Move(home / "a.txt"));
  EXPECT_TRUE(exists(home / "a.txt"));
}

TEST_F(MoveTest, AcrossFileSystemsCopiesThenRemovesWithoutFollowingLinks) {
  if (!shmIsElsewhere(home.path())) GTEST_SKIP() << "needs /dev/shm on a file system of its own";
  TempDir outside;
  outside.file("keep", "outside");
  TempDir src("/dev/shm");
  src.file("tree/sub/f.txt", "hello");
  src.file("tree/ro/inside", "read-only folder");
  ::chmod((src / "tree/sub/f.txt").c_str(), 0664);
  struct timespec old[2] = {{1500000000, 5}, {1500000000, 5}};
  ::utimensat(AT_FDCWD, (src / "tree/sub/f.txt").c_str(), old, 0);
  src.link("tree/rel", "sub/f.txt");
  src.link("tree/out", outside / "keep");
  ::mkfifo((src / "tree/pipe").c_str(), 0640);
  ::chmod((src / "tree/ro").c_str(), 0555);
  ASSERT_FALSE(Move(src / "tree"));
  EXPECT_FALSE(exists(src / "tree"));
  std::string dst = trash + "/files/tree";
  EXPECT_EQ(readFile(dst + "/sub/f.txt"), "hello");
  EXPECT_EQ(readFile(dst + "/rel"), "hello");  // the relative link still resolves
  char target[256] = {};
  ASSERT_GT(::readlink((dst + "/out").c_str(), target, sizeof target - 1), 0);
  EXPECT_EQ(std::string(target), outside / "keep");
  EXPECT_EQ(readFile(outside / "keep"), "outside");
  EXPECT_TRUE(S_ISFIFO(modeOf(dst + "/pipe")));
  EXPECT_EQ(modeOf(dst + "/pipe") & 0777, 0640u);
  EXPECT_EQ(modeOf(dst + "/sub/f.txt") & 0777, 0664u);
  EXPECT_EQ(modeOf(dst + "/ro") & 0777, 0555u);
  EXPECT_EQ(readFile(dst + "/ro/inside"), "read-only folder");
  struct stat st {};
  ::stat((dst + "/sub/f.txt").c_str(), &st);
  EXPECT_EQ(st.st_mtim.tv_sec, 1500000000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 5);
  EXPECT_NE(info("tree").find("Path=" + src / "tree"), std::string::npos);
  ::chmod((dst + "/ro").c_str(), 0755);
}

TEST_F(MoveTest, AFailedCopyAcrossFileSystemsLeavesNoTraceInTheTrash) {
  if (!shmIsElsewhere(home.path())) GTEST_SKIP() << "needs /dev/shm on a file system of its own";
  TempDir src("/dev/shm");
  src.file("tree/a", "fine");
  src.file("tree/b-unreadable", "secret");
  ::chmod((src / "tree/b-unreadable").c_str(), 0);
  if (::geteuid() == 0) {
    // Root reads everything: a Trash too small for the file fails the copy instead.
    src.file("tree/b-unreadable", std::string(2 << 20, 'x'));
    std::string files = home.dir(".local/share/Trash/files");
    if (::mount("tmpfs", files.c_str(), "tmpfs", 0, "size=1m") != 0) GTEST_SKIP() << "no tmpfs";
  }
  EXPECT_TRUE(Move(src / "tree"));
  EXPECT_TRUE(exists(src / "tree/a"));
  EXPECT_TRUE(exists(src / "tree/b-unreadable"));
  EXPECT_TRUE(std::filesystem::is_empty(trash + "/files"));
  EXPECT_TRUE(std::filesystem::is_empty(trash + "/info"));
  if (::geteuid() == 0) ::umount((trash + "/files").c_str());
}

}  // namespace
}  // namespace kelvo::trash
