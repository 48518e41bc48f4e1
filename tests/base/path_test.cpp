/*
 * Pins the path helpers, which work on the text alone except for abs, which needs the working
 * directory for a relative path. Links are not considered: a ".." simply cancels the element
 * before it.
 */
#include "base/path.h"

#include <gtest/gtest.h>

#include "words/say.h"

namespace kelvo::base::path {
namespace {

// A rooted path cannot climb above "/", so /a/../.. gives "/". A relative one keeps what it cannot
// cancel: in a/../.. the first .. removes a and the second stays.
TEST(PathTest, CleanFollowsTheLexicalRule) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"", "."},           {"/", "/"},
      {"//a//b/", "/a/b"}, {"a/./b/.", "a/b"},
      {"a/b/../c", "a/c"}, {"/..", "/"},
      {"/a/../..", "/"},   {"../a/..", ".."},
      {"a/../..", ".."},   {"../../x", "../../x"},
      {"./", "."},         {"a/..", "."},
  };
  for (const Case& c : cases) EXPECT_EQ(clean(c.in), c.want) << c.in;
}

TEST(PathTest, ParentBaseAndJoin) {
  EXPECT_EQ(parent("/a/b"), "/a");
  EXPECT_EQ(parent("/a"), "/");
  EXPECT_EQ(parent("a"), ".");
  // parent cuts at the last slash, so a trailing slash costs only itself, while base ignores it.
  EXPECT_EQ(parent("/a/b/"), "/a/b");
  EXPECT_EQ(base("/a/b/"), "b");
  EXPECT_EQ(base("/"), "/");
  EXPECT_EQ(base(""), ".");
  EXPECT_EQ(join("/a/", "b"), "/a/b");
  EXPECT_EQ(join("", "b"), "b");
  // Joining nothing stays empty and does not become ".", unlike clean.
  EXPECT_EQ(join("", ""), "");
  EXPECT_EQ(join("dir", "../x"), "x");
  EXPECT_EQ(join("/h", "kelvo", "config.json"), "/h/kelvo/config.json");
}

TEST(PathTest, RelElementsLeaveOutSpelling) {
  using V = std::vector<std::string>;
  EXPECT_EQ(relElements(""), V{});
  EXPECT_EQ(relElements("."), V{});
  EXPECT_EQ(relElements("a"), V{"a"});
  EXPECT_EQ(relElements("a//./b/"), (V{"a", "b"}));
  EXPECT_EQ(relElements("a/../b"), (V{"a", "..", "b"}));  // not resolved: the caller refuses it
}

TEST(PathTest, RelAndInside) {
  EXPECT_EQ(rel("/a", "/a/b/c").value(), "b/c");
  EXPECT_EQ(rel("/a", "/a").value(), ".");
  EXPECT_EQ(rel("/a/x", "/a/b").value(), "../b");
  // An absolute and a relative path share no starting point, so there is no answer but an error.
  EXPECT_FALSE(rel("/a", "b").has_value());
  EXPECT_EQ(words::say(rel("/a", "b").error()), "无法得出 b 相对于 /a 的路径");
  EXPECT_TRUE(isInside("/a/b/c", "/a/b"));
  // /a/bc begins with the text /a/b, but the match must end at a whole element.
  EXPECT_FALSE(isInside("/a/bc", "/a/b"));
  // A path is not inside itself.
  EXPECT_FALSE(isInside("/a/b", "/a/b"));
  EXPECT_TRUE(isInside("/x", "/"));
  EXPECT_FALSE(isInside("/", "/"));
}

TEST(PathTest, AbsUsesTheWorkingDirectory) {
  auto a = abs("x/../y");
  ASSERT_TRUE(a.has_value());
  EXPECT_TRUE(isAbs(*a));
  EXPECT_EQ(base(*a), "y");
  EXPECT_EQ(abs("/p//q/").value(), "/p/q");
}

}  // namespace
}  // namespace kelvo::base::path
