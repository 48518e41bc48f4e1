// The macOS Trash: ".Trash" in the home folder, items numbered "name 2", "name 3", ….
#include <gtest/gtest.h>
#include <sys/stat.h>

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
  std::string trash = home / ".Trash";
};

TEST_F(MoveTest, AMissingTrashIsCreatedPrivateAndNamesAreNumbered) {
  home.file("p/node_modules/x", "1");
  home.file("q/node_modules/y", "2");
  home.file("r/node_modules/z", "3");
  home.file("a.txt", "a");
  ASSERT_FALSE(Move(home / "p/node_modules"));
  EXPECT_EQ(modeOf(trash) & 0777, 0700u);
  ASSERT_FALSE(Move(home / "q/node_modules"));
  ASSERT_FALSE(Move(home / "r/node_modules"));
  EXPECT_EQ(readFile(trash + "/node_modules/x"), "1");
  EXPECT_EQ(readFile(trash + "/node_modules 2/y"), "2");
  EXPECT_EQ(readFile(trash + "/node_modules 3/z"), "3");
  home.file(".Trash/a.txt", "older");
  ASSERT_FALSE(Move(home / "a.txt"));
  EXPECT_EQ(readFile(trash + "/a.txt 2"), "a");
  EXPECT_FALSE(exists(home / "a.txt"));
}

TEST_F(MoveTest, AMissingPathFailsAndMovesNothing) {
  EXPECT_TRUE(Move(home / "nothing"));
  EXPECT_TRUE(Move("/"));
  EXPECT_TRUE(exists(trash));
}

TEST_F(MoveTest, AcrossFileSystemsTheTreeArrivesWholeOrNotAtAll) {
  if (!shmIsElsewhere(home.path())) GTEST_SKIP() << "needs /dev/shm on a file system of its own";
  TempDir src("/dev/shm");
  src.file("tree/ro/inside", "kept");
  src.link("tree/rel", "ro/inside");
  ::mkfifo((src / "tree/pipe").c_str(), 0640);
  ::chmod((src / "tree/ro").c_str(), 0555);
  ASSERT_FALSE(Move(src / "tree"));
  EXPECT_FALSE(exists(src / "tree"));
  EXPECT_EQ(readFile(trash + "/tree/rel"), "kept");
  EXPECT_EQ(modeOf(trash + "/tree/ro") & 0777, 0555u);
  EXPECT_TRUE(S_ISFIFO(modeOf(trash + "/tree/pipe")));
  ::chmod((trash + "/tree/ro").c_str(), 0755);
}

}  // namespace
}  // namespace kelvo::trash
