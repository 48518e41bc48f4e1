/*
 * Checks the order in which walk visits a tree, what its visitor is told and how the visitor
 * steers it. The visitor gets a path, an entry that may be null and an error, and answers with
 * Continue, Skip or an error of its own. Failures of reading go to the visitor; walk itself
 * returns an error when the visitor does. Most cases record the visits and compare the whole list,
 * so order and repeats count too.
 */
#include "base/walk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <vector>

#include "support/tempdir.h"
#include "words/say.h"

namespace kelvo::base {
namespace {

using test::TempDir;

// One call of the visitor, reduced to what the unreadable folder case compares.
struct Visit {
  std::string path;
  bool isDir;
  bool hadError;
  bool operator==(const Visit&) const = default;
};

// Returns the visited paths with the root cut off, so the root itself is "". Visits that carry an
// error are left out of the list. A path equal to root + skip is recorded first and then skipped.
std::vector<std::string> walkPaths(const std::string& root, const std::string& skip = "") {
  std::vector<std::string> seen;
  Error err =
      walk(root, [&](const std::string& p, const WalkEntry* e, const Error& werr) -> WalkResult {
        // The entry can be null along with an error, so it is tested before use.
        if (werr) return e && e->isDir() ? WalkStep::Skip : WalkStep::Continue;
        seen.push_back(p.substr(root.size()));
        if (!skip.empty() && p == root + skip) return WalkStep::Skip;
        return WalkStep::Continue;
      });
  EXPECT_FALSE(err) << words::say(err);
  return seen;
}

TEST(WalkTest, PreOrderInByteOrderWithoutFollowingLinks) {
  TempDir t;
  t.file("a.txt");
  t.file("a/b", "x");
  t.dir("Zeta");
  t.file("linked/inside");
  t.link("ln", "linked");
  t.file("\xff\xfe-not-utf8");
  // Names are compared as bytes: Z is 0x5A and comes before a, 0x61. A folder's contents follow it
  // at once, so /a/b precedes /a.txt, although sorting whole paths would put "." (0x2E) before "/"
  // (0x2F).
  EXPECT_EQ(walkPaths(t.path()),
            (std::vector<std::string>{"", "/Zeta", "/a", "/a/b", "/a.txt", "/linked",
                                      "/linked/inside", "/ln", "/\xff\xfe-not-utf8"}));
}

TEST(WalkTest, SkipKeepsTheWalkOutOfADirectory) {
  TempDir t;
  t.file("a/inner");
  t.file("b");
  EXPECT_EQ(walkPaths(t.path(), "/a"), (std::vector<std::string>{"", "/a", "/b"}));
}

TEST(WalkTest, UnreadableDirectoryIsVisitedAgainWithTheError) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every directory";
  TempDir t;
  std::string locked = t.dir("locked");
  t.file("locked/x");
  ::chmod(locked.c_str(), 0);
  std::vector<Visit> seen;
  walk(t.path(), [&](const std::string& p, const WalkEntry* e, const Error& err) -> WalkResult {
    seen.push_back({p.substr(t.path().size()), e && e->isDir(), static_cast<bool>(err)});
    return WalkStep::Continue;
  });
  // The folder is announced before it is read, hence one visit without an error and a second with
  // it.
  EXPECT_EQ(seen, (std::vector<Visit>{
                      {"", true, false}, {"/locked", true, false}, {"/locked", true, true}}));
}

TEST(WalkTest, MissingRootIsReportedOnceWithoutEntry) {
  int calls = 0;
  Error err = walk("/nonexistent/kelvo",
                   [&](const std::string&, const WalkEntry* e, const Error& werr) -> WalkResult {
                     ++calls;
                     EXPECT_EQ(e, nullptr);
                     EXPECT_TRUE(werr);
                     return WalkStep::Continue;
                   });
  // The visitor was told of the failure and chose to continue, so walk reports success.
  EXPECT_FALSE(err);
  EXPECT_EQ(calls, 1);
}

TEST(WalkTest, LinkRootIsNotEnteredAndVisitorErrorStops) {
  TempDir t;
  t.file("real/x");
  std::string ln = t.link("ln", t / "real");
  // The root is a link to a folder, yet the link itself is the single visit.
  EXPECT_EQ(walkPaths(ln), std::vector<std::string>{""});

  static const Error stop = Error::make("stop");
  int calls = 0;
  Error err = walk(t.path(), [&](const std::string&, const WalkEntry*, const Error&) -> WalkResult {
    // The first call is for the root and the second for its first child. No third call may follow
    // the error.
    if (++calls == 2) return std::unexpected(stop);
    return WalkStep::Continue;
  });
  EXPECT_TRUE(isError(err, stop));
  EXPECT_EQ(calls, 2);
}

TEST(WalkTest, PathsBelowAnUncleanRootAreJoinedCleanly) {
  TempDir t;
  t.file("a/b");
  std::vector<std::string> seen;
  walk(t.path() + "//a/", [&](const std::string& p, const WalkEntry*, const Error&) -> WalkResult {
    seen.push_back(p);
    return WalkStep::Continue;
  });
  // The root comes back spelled as it was given; paths below it are cleaned.
  EXPECT_EQ(seen, (std::vector<std::string>{t.path() + "//a/", t / "a/b"}));
}

TEST(WalkTest, DeepTreesWalkPastTheHeldHandles) {
  TempDir t;
  std::string rel = "d";
  // Makes 201 nested folders, with the leaf in the innermost.
  for (int i = 0; i < 200; ++i) rel += "/d";
  t.file(rel + "/leaf", "x");
  int files = 0;
  walk(t.path(), [&](const std::string&, const WalkEntry* e, const Error&) -> WalkResult {
    if (e->isRegular()) {
      ++files;
      // lstat must still find the file at this depth, not just its name.
      EXPECT_EQ(e->lstat()->st_size, 1);
    }
    return WalkStep::Continue;
  });
  EXPECT_EQ(files, 1);
}

// More names than one read of the folder returns: each is listed once, with its kind.
TEST(WalkTest, LargeFoldersAreListedWhole) {
  TempDir t;
  std::vector<std::string> expected;
  for (int i = 0; i < 3000; ++i) {
    // Starting at 10000 keeps all numbers at five digits, so byte order equals counting order and
    // expected needs no sorting.
    std::string name = "entry-with-a-longer-name-" + std::to_string(10000 + i);
    if (i % 3 == 0) {
      t.dir("big/" + name);
    } else {
      t.file("big/" + name);
    }
    expected.push_back(name);
  }
  int dirs = 0;
  std::vector<std::string> seen;
  walk(t / "big", [&](const std::string& p, const WalkEntry* e, const Error&) -> WalkResult {
    // The root is visited too but is not among the expected names.
    if (p == t / "big") return WalkStep::Continue;
    seen.push_back(e->name);
    dirs += e->isDir();
    return WalkStep::Continue;
  });
  EXPECT_EQ(seen, expected);
  // Every third of the 3000 entries, starting with the first, is a folder.
  EXPECT_EQ(dirs, 1000);
}

}  // namespace
}  // namespace kelvo::base
