#include "trash/trash.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <regex>

#include "support/tempdir.h"
#include "trash/trash_internal.h"
#include "trash/trash_support.h"

namespace kelvo::trash {
namespace {

using test::exists;
using test::readFile;
using test::ScopedEnv;
using test::TempDir;

TEST(UniqueNameTest, CountsPastTakenNamesDanglingLinksIncluded) {
  TempDir t;
  t.dir("node_modules");
  t.dir("node_modules 2");
  t.file("a.txt");
  t.link("gone", "nowhere");
  EXPECT_EQ(uniqueName(t.path(), "node_modules").value(), t / "node_modules 3");
  EXPECT_EQ(uniqueName(t.path(), "a.txt").value(), t / "a.txt 2");
  EXPECT_EQ(uniqueName(t.path(), "gone").value(), t / "gone 2");
  EXPECT_EQ(uniqueName(t.path(), "free").value(), t / "free");
  auto taken = [](const std::string& name) { return name == "free"; };
  EXPECT_EQ(uniqueName(t.path(), "free", taken).value(), t / "free 2");
}

TEST(UniqueNameTest, GivesUpWhenNothingCanBeFree) {
  auto all = [](const std::string&) { return true; };
  auto r = uniqueName("/tmp", "x", all);
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().message().find("找不到可用的名称"), std::string::npos);
}

TEST(UniqueNameTest, PastTenNumberedNamesARandomSuffixKeepsItShort) {
  TempDir t;
  t.dir("__pycache__");
  for (int n = 2; n <= 10; ++n) t.dir("__pycache__ " + std::to_string(n));
  auto name = uniqueName(t.path(), "__pycache__");
  ASSERT_TRUE(name.has_value());
  EXPECT_TRUE(std::regex_match(*name, std::regex(".*/__pycache__ [0-9a-z]{8}"))) << *name;
}

TEST(EncodePathTest, KeepsUnreservedAndSlashesOnly) {
  EXPECT_EQ(encodePath("/home/u/my dir/a-b_c.~x"), "/home/u/my%20dir/a-b_c.~x");
  EXPECT_EQ(encodePath("/项目/%"), "/%E9%A1%B9%E7%9B%AE/%25");
}

class RestoreTest : public ::testing::Test {
 protected:
  TempDir home;
  ScopedEnv h{"HOME", home.path().c_str()};
  ScopedEnv d{"XDG_DATA_HOME", nullptr};
};

TEST_F(RestoreTest, AMovedItemGoesBackUnlessItsPlaceIsTakenAgain) {
  home.file("proj/node_modules/x", "dep");
  home.file("notes.txt", "n");
  auto dir = MoveItem(home / "proj/node_modules");
  auto file = MoveItem(home / "notes.txt");
  ASSERT_TRUE(dir && file);
  EXPECT_EQ(dir->from, home / "proj/node_modules");
  EXPECT_EQ(readFile(dir->to + "/x"), "dep");
  EXPECT_FALSE(exists(home / "notes.txt"));
  ASSERT_FALSE(Restore(*dir));
  EXPECT_EQ(readFile(home / "proj/node_modules/x"), "dep");
  EXPECT_FALSE(exists(dir->to));
  if (!dir->info.empty()) EXPECT_FALSE(exists(dir->info));

  home.file("notes.txt", "written since");
  base::Error taken = Restore(*file);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken.code(), EEXIST);
  EXPECT_EQ(readFile(home / "notes.txt"), "written since");
  EXPECT_EQ(readFile(file->to), "n");  // still in the Trash
  if (!file->info.empty()) EXPECT_TRUE(exists(file->info));
}

TEST_F(RestoreTest, AcrossFileSystemsTheItemIsCopiedBack) {
  struct stat shm {
  }, mine{};
  if (::stat("/dev/shm", &shm) != 0 || ::stat(home.path().c_str(), &mine) != 0 ||
      shm.st_dev == mine.st_dev) {
    GTEST_SKIP() << "needs /dev/shm on a file system of its own";
  }
  TempDir src("/dev/shm");
  src.file("build/out.o", "obj");
  auto moved = MoveItem(src / "build");
  ASSERT_TRUE(moved);
  ASSERT_FALSE(Restore(*moved));
  EXPECT_EQ(readFile(src / "build/out.o"), "obj");
  EXPECT_FALSE(exists(moved->to));
}

}  // namespace
}  // namespace kelvo::trash
