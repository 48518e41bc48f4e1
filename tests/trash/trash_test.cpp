#include "trash/trash.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <regex>

#include "support/tempdir.h"
#include "trash/trash_internal.h"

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

}  // namespace
}  // namespace kelvo::trash
