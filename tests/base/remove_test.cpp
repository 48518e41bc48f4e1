/*
 * Checks what removeAll deletes and what it leaves alone. An Error that tests false means success,
 * so EXPECT_FALSE on the result asserts that the removal went through.
 */
#include "base/remove.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "support/tempdir.h"
#include "words/say.h"

namespace kelvo::base {
namespace {

using test::exists;
using test::TempDir;

TEST(RemoveAllTest, RemovesATreeButNeverWhatLinksPointAt) {
  TempDir t;
  t.file("outside/keep", "data");
  t.file("tree/a/b/c", "x");
  t.link("tree/to-outside", t / "outside");
  // One link leads to a folder and one to a file, so both kinds must be unlinked without touching
  // their targets.
  t.link("tree/a/to-file", t / "outside/keep");
  EXPECT_FALSE(removeAll(t / "tree"));
  EXPECT_FALSE(exists(t / "tree"));
  EXPECT_EQ(test::readFile(t / "outside/keep"), "data");
}

TEST(RemoveAllTest, ALinkAsTheTargetIsRemovedItself) {
  TempDir t;
  t.file("outside/keep");
  std::string ln = t.link("ln", t / "outside");
  EXPECT_FALSE(removeAll(ln));
  EXPECT_FALSE(exists(ln));
  EXPECT_TRUE(exists(t / "outside/keep"));
}

TEST(RemoveAllTest, MissingPathIsNoErrorAndRootIsRefused) {
  TempDir t;
  EXPECT_FALSE(removeAll(t / "nothing"));
  // Here the parent folders are missing too, which also counts as already removed.
  EXPECT_FALSE(removeAll("/nonexistent/dir/x"));
  Error root = removeAll("/");
  EXPECT_EQ(words::say(root), "无法删除 /：参数无效");
  EXPECT_EQ(root.code(), EINVAL);
}

}  // namespace
}  // namespace kelvo::base
