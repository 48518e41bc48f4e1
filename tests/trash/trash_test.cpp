/*
 * Checks, mostly on real files in temporary folders, how items get a free name, enter the Trash,
 * go back and are purged. The fixture points HOME at a fresh folder before it asks where the Trash
 * is, so the tests' moves end in a Trash of their own. FallbackCopyTest takes its sources from
 * /dev/shm, which forces a copy between file systems instead of a rename. What a successful move
 * returns is the handle for the rest: Restore and Purge act on it, and the tests look at its `to`
 * and `info` paths afterwards.
 */
#include "trash/trash.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "base/cancel.h"
#include "base/fd.h"
#include "base/path.h"
#include "support/tempdir.h"
#include "trash/trash_internal.h"
#include "trash/trash_support.h"
#include "words/say.h"

namespace kelvo::trash {
namespace {

using test::exists;
using test::readFile;
using test::ScopedEnv;
using test::TempDir;

// A free name in the folder `dir`, looked for in the folder held open.
std::expected<std::string, base::Error> uniqueNameIn(
    const std::string& dir, const std::string& base,
    const std::function<bool(const std::string&)>& alsoTaken = {}) {
  base::Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The folder goes in both as a descriptor and as a path; the result is the full path, `dir` and
  // the name together.
  return uniqueName(fd.get(), dir, base, alsoTaken);
}

// Counting starts at 2 and the number goes after the whole name, extension included: "a.txt" gives
// "a.txt 2". A dangling link holds its name too, though a check that follows links would find
// nothing there.
TEST(UniqueNameTest, CountsPastTakenNamesDanglingLinksIncluded) {
  TempDir t;
  t.dir("node_modules");
  t.dir("node_modules 2");
  t.file("a.txt");
  t.link("gone", "nowhere");
  EXPECT_EQ(uniqueNameIn(t.path(), "node_modules").value(), t / "node_modules 3");
  EXPECT_EQ(uniqueNameIn(t.path(), "a.txt").value(), t / "a.txt 2");
  EXPECT_EQ(uniqueNameIn(t.path(), "gone").value(), t / "gone 2");
  EXPECT_EQ(uniqueNameIn(t.path(), "free").value(), t / "free");
  // The predicate is given the bare name, not the path. With a full path it would not match, and
  // the answer would stay "free".
  auto taken = [](const std::string& name) { return name == "free"; };
  EXPECT_EQ(uniqueNameIn(t.path(), "free", taken).value(), t / "free 2");
}

TEST(UniqueNameTest, GivesUpWhenNothingCanBeFree) {
  auto all = [](const std::string&) { return true; };
  // Every candidate counts as taken, so the search has to end by itself with an error rather than
  // go on counting.
  auto r = uniqueNameIn("/tmp", "x", all);
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(words::say(r.error()).find("找不到可用的名称"), std::string::npos);
}

TEST(UniqueNameTest, PastTenNumberedNamesARandomSuffixKeepsItShort) {
  TempDir t;
  t.dir("__pycache__");
  // With the bare name, ten names are now taken. Plain counting would go on to "__pycache__ 11",
  // whose two characters do not match the eight that the pattern asks for.
  for (int n = 2; n <= 10; ++n) t.dir("__pycache__ " + std::to_string(n));
  auto name = uniqueNameIn(t.path(), "__pycache__");
  ASSERT_TRUE(name.has_value());
  EXPECT_TRUE(std::regex_match(*name, std::regex(".*/__pycache__ [0-9a-z]{8}"))) << *name;
}

TEST(EncodePathTest, KeepsUnreservedAndSlashesOnly) {
  EXPECT_EQ(encodePath("/home/u/my dir/a-b_c.~x"), "/home/u/my%20dir/a-b_c.~x");
  // Encoding goes byte by byte over UTF-8, so one Chinese character becomes three escapes. "%" is
  // escaped as well, or a literal one could not be told from an escape.
  EXPECT_EQ(encodePath("/项目/%"), "/%E9%A1%B9%E7%9B%AE/%25");
}

// The order of the members matters: they are initialised from top to bottom, so the environment
// and the working folder are set before homePlace() is asked. They are destroyed in reverse, so
// `cd` leaves the folder while `top` still exists.
class HomeTest : public ::testing::Test {
 protected:
  TempDir top;  // holds the home folder, so that a refused move could only reach test folders
  std::string homeDir = top.dir("home");
  ScopedEnv h{"HOME", homeDir.c_str()};
  // An XDG_DATA_HOME inherited from the session would outrank HOME and lead the Trash out of
  // `top`.
  ScopedEnv d{"XDG_DATA_HOME", nullptr};
  ScopedChdir cd{top.dir("home/cwd")};
  std::string trash = homePlace().value().root;
  std::string files = homePlace().value().files;

  std::string home(const std::string& rel) const { return homeDir + "/" + rel; }
};

using RestoreTest = HomeTest;

TEST_F(RestoreTest, AMovedItemGoesBackUnlessItsPlaceIsTakenAgain) {
  top.file("home/proj/node_modules/x", "dep");
  top.file("home/notes.txt", "n");
  auto dir = MoveItem(home("proj/node_modules"));
  auto file = MoveItem(home("notes.txt"));
  ASSERT_TRUE(dir && file);
  EXPECT_EQ(dir->from, home("proj/node_modules"));
  EXPECT_EQ(readFile(dir->to + "/x"), "dep");
  EXPECT_FALSE(exists(home("notes.txt")));
  // A base::Error is true when something failed, so ASSERT_FALSE here means that the restore
  // worked.
  ASSERT_FALSE(Restore(*dir));
  EXPECT_EQ(readFile(home("proj/node_modules/x")), "dep");
  EXPECT_FALSE(exists(dir->to));
  // `info` may be empty; the record is checked only when the item has one.
  if (!dir->info.empty()) {
    EXPECT_FALSE(exists(dir->info));
  }

  top.file("home/notes.txt", "written since");
  // Restore must not overwrite: the new file keeps its text, and the item stays in the Trash with
  // its record, so it can still be restored later.
  base::Error taken = Restore(*file);
  EXPECT_TRUE(base::isError(taken, ErrPlaceTaken)) << words::say(taken);
  EXPECT_EQ(readFile(home("notes.txt")), "written since");
  EXPECT_EQ(readFile(file->to), "n");  // still in the Trash
  if (!file->info.empty()) {
    EXPECT_TRUE(exists(file->info));
  }
}

TEST_F(RestoreTest, AnItemNoLongerInTheTrashIsSaidSoAndAnotherOfItsNameIsLeftAlone) {
  top.file("home/a.txt", "moved");
  top.file("home/b.txt", "moved");
  auto a = MoveItem(home("a.txt"));
  auto b = MoveItem(home("b.txt"));
  ASSERT_TRUE(a && b);
  ::unlink(a->to.c_str());  // the Trash was emptied
  ::unlink(b->to.c_str());
  std::ofstream(b->to) << "another";  // b's name is given to another item since
  // For `a` the path is gone, for `b` it exists but holds another file. Both must give the same
  // error, so finding something at `to` is not enough.
  for (const Moved* m : {&*a, &*b}) {
    base::Error err = Restore(*m);
    EXPECT_TRUE(base::isError(err, ErrNotInTrash)) << words::say(err);
  }
  EXPECT_FALSE(exists(home("a.txt")));
  EXPECT_FALSE(exists(home("b.txt")));
  EXPECT_EQ(readFile(b->to), "another");
}

TEST_F(HomeTest, RefusedPathsMoveNothing) {
  top.file("home/proj/x", "1");
  ASSERT_FALSE(Move(home("proj/x")));  // the Trash now holds an item
  // Gives the working folder some content, so that a relative path such as "." or "./" would have
  // something to move if it were let through.
  top.file("home/cwd/here", "1");
  const std::string item = files + "/x";
  // Besides the root and relative paths, the list holds the home folder, the folder above it, the
  // Trash itself and an item already in it, some with a trailing slash.
  std::vector<std::string> refused = {
      "/",     "//",          "",         ".",   "..",  "./", "sub/..",
      homeDir, homeDir + "/", top.path(), trash, files, item, item + "/",
  };
  if (!homePlace()->info.empty()) refused.push_back(homePlace()->info);
  for (const std::string& p : refused) {
    auto moved = MoveItem(p);
    ASSERT_FALSE(moved) << p << " went to " << moved->to;
    EXPECT_TRUE(base::isError(moved.error(), ErrRefused)) << p << ": " << words::say(moved.error());
  }
  EXPECT_TRUE(exists(home("cwd/here")));
  EXPECT_EQ(readFile(item), "1");
  // The one entry is "x" from the first move; a second would mean that a refused path had got in.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(files), {}), 1);
}

TEST_F(HomeTest, AMissingPathFailsAndLeavesNoTrace) {
  base::Error err = Move(home("nothing"));
  ASSERT_TRUE(err);
  // rfind with position 0 matches only at the start, so the message must open with these words and
  // the path.
  EXPECT_EQ(words::say(err).rfind("无法移动 " + home("nothing"), 0), 0u) << words::say(err);
  EXPECT_TRUE(std::filesystem::is_empty(files));
}

TEST_F(HomeTest, PurgeRemovesExactlyTheMovedItemsAndMeasuresTheSpace) {
  top.file("home/keep/node_modules/x", "older");
  // This one holds the name "node_modules" in the Trash, so the next must go in under another.
  // Purging by original name would delete the wrong folder.
  ASSERT_FALSE(Move(home("keep/node_modules")));  // in the Trash before: stays
  top.file("home/p/node_modules/big", std::string(1 << 20, 'x'));
  // Deleting a file needs write permission on its folder, so once that is 0555 an ordinary user's
  // plain recursive delete would stop here.
  top.file("home/p/node_modules/ro/f", "in a read-only folder");
  ::chmod(home("p/node_modules/ro").c_str(), 0555);
  top.file("home/q/.DS_Store", "z");
  auto a = MoveItem(home("p/node_modules"));
  auto b = MoveItem(home("q/.DS_Store"));
  ASSERT_TRUE(a && b);
  auto freed = Purge(*a);
  ASSERT_TRUE(freed) << words::say(freed.error());
  // Other programs may write to this file system meanwhile, so only the sign is checked; the next
  // test measures on a drive of its own.
  EXPECT_GE(*freed, 0);
  ASSERT_TRUE(Purge(*b));
  for (const Moved* m : {&*a, &*b}) {
    EXPECT_FALSE(exists(m->to));
    if (!m->info.empty()) {
      EXPECT_FALSE(exists(m->info));
    }
    // A second purge is an error, not a success that freed nothing.
    auto again = Purge(*m);
    ASSERT_FALSE(again);
    EXPECT_TRUE(base::isError(again.error(), ErrNotInTrash));
  }
  EXPECT_EQ(readFile(files + "/node_modules/x"), "older");
  // A name given to another item since is not the moved item.
  top.file("home/r/c.txt", "c");
  auto c = MoveItem(home("r/c.txt"));
  ASSERT_TRUE(c);
  ::unlink(c->to.c_str());
  std::ofstream(c->to) << "another";
  auto other = Purge(*c);
  ASSERT_FALSE(other);
  EXPECT_TRUE(base::isError(other.error(), ErrNotInTrash));
  EXPECT_EQ(readFile(c->to), "another");
}

TEST_F(HomeTest, OnAFileSystemOfItsOwnPurgeTellsTheSpaceFreed) {
  ScratchDrive drive("size=8m");
  if (!drive.ok()) GTEST_SKIP() << "mounting a tmpfs needs root";
  // Both variables point at the drive, so item and Trash share one file system and nothing else
  // writes there.
  ScopedEnv data("XDG_DATA_HOME", drive.path().c_str());
  ScopedEnv home2("HOME", drive.path().c_str());
  drive.dir().file("p/node_modules/big", std::string(3 << 20, 'x'));
  auto moved = MoveItem(drive / "p/node_modules");
  ASSERT_TRUE(moved) << words::say(moved.error());
  auto freed = Purge(*moved);
  ASSERT_TRUE(freed);
  EXPECT_GE(*freed, 3 << 20);
  // The file alone is 3 MiB, or 3145728 bytes; the upper bound leaves under 1 MiB for folders and
  // other overhead.
  EXPECT_LT(*freed, 4 << 20);
}

// The copy into the user's Trash when the item's own drive has no usable Trash.
class FallbackCopyTest : public HomeTest {
 protected:
  void SetUp() override {
    // SetUp runs after the fixture's members are built, so `homeDir` exists by now; a skip here
    // also keeps the test body from running.
    if (!shmIsElsewhere(homeDir)) GTEST_SKIP() << "needs /dev/shm on a file system of its own";
  }
};

TEST_F(FallbackCopyTest, ProgressCountsEveryByteOfTheItem) {
  TempDir src("/dev/shm");
  src.file("tree/a", std::string(3 << 20, 'a'));
  src.file("tree/sub/b", std::string(1000, 'b'));
  src.link("tree/link", "a");
  std::vector<Progress> seen;
  MoveOptions o;
  o.Progress = [&](const Progress& p) { seen.push_back(p); };
  auto moved = moveIntoHomeTrash(src / "tree", o);
  ASSERT_TRUE(moved) << words::say(moved.error());
  ASSERT_GE(seen.size(), 3u);
  for (size_t i = 0; i < seen.size(); ++i) {
    // The total is 3145728 + 1000 = 3146728 from the first report on: the two files count, the
    // link and the folders add nothing.
    EXPECT_EQ(seen[i].BytesTotal, (3 << 20) + 1000);
    if (i) {
      EXPECT_GE(seen[i].BytesDone, seen[i - 1].BytesDone);
    }
  }
  EXPECT_EQ(seen.front().BytesDone, 0);
  EXPECT_EQ(seen.back().BytesDone, (3 << 20) + 1000);
  EXPECT_FALSE(exists(src / "tree"));
}

// An item copied in from another drive goes back by copy, read from the Trash it went into and
// from no folder that took that Trash's path since.
TEST_F(FallbackCopyTest, AnItemFromAnotherDriveGoesBackByCopyOnlyFromItsOwnTrash) {
  struct Case {
    const char* name;
    bool trashReplaced;
  };
  for (const Case& c : {Case{"in place", false}, Case{"its path now a link elsewhere", true}}) {
    SCOPED_TRACE(c.name);
    TempDir src("/dev/shm");
    src.file("tree/a", "from the drive");
    auto moved = moveIntoHomeTrash(src / "tree");
    ASSERT_TRUE(moved) << words::say(moved.error());
    const std::string held = trash + ".held";
    // Where the item lies within the Trash: "/files/tree" here, "/tree" on a Mac.
    ASSERT_EQ(moved->to.rfind(trash + "/", 0), 0u) << moved->to;
    const std::string inTrash = moved->to.substr(trash.size());
    if (c.trashReplaced) {
      ASSERT_EQ(::rename(trash.c_str(), held.c_str()), 0);
      // The decoy has the same layout inside, so `moved->to` still resolves, but through the link
      // to the wrong file. A Restore that trusted the path would bring back "decoy".
      top.file("decoy" + inTrash + "/a", "decoy");
      ASSERT_EQ(::symlink((top / "decoy").c_str(), trash.c_str()), 0);
    }
    base::Error err = Restore(*moved);
    if (!c.trashReplaced) {
      EXPECT_FALSE(err) << words::say(err);
      EXPECT_EQ(readFile(src / "tree/a"), "from the drive");
      EXPECT_FALSE(exists(moved->to));
      continue;
    }
    EXPECT_TRUE(base::isError(err, ErrNotInTrash)) << words::say(err);
    EXPECT_FALSE(exists(src / "tree"));
    EXPECT_EQ(readFile(held + inTrash + "/a"), "from the drive");
    EXPECT_EQ(readFile(top / ("decoy" + inTrash + "/a")), "decoy");
    ::unlink(trash.c_str());
    ::rename(held.c_str(), trash.c_str());
  }
}

TEST_F(FallbackCopyTest, ACancelledCopyLeavesTheSourceWholeAndNothingInTheTrash) {
  TempDir src("/dev/shm");
  src.file("tree/a", std::string(1 << 20, 'a'));
  src.file("tree/b", std::string(3 << 20, 'b'));
  src.file("tree/c", "c");
  // Each round uses the same source again, so it also depends on the round before having left it
  // whole.
  for (int cancelAt : {0, 1, 2}) {  // before anything, after the first file, within the second
    MoveOptions o;
    int calls = 0;
    o.Progress = [&](const Progress&) {
      // The count is compared before it goes up, so 0 cancels on the very first report. The
      // callback cancels the same options object that the running copy was given.
      if (calls++ == cancelAt) o.Cancel.cancel();
    };
    auto moved = moveIntoHomeTrash(src / "tree", o);
    ASSERT_FALSE(moved) << cancelAt;
    EXPECT_TRUE(base::isError(moved.error(), base::cancelledError())) << words::say(moved.error());
    EXPECT_EQ(readFile(src / "tree/b"), std::string(3 << 20, 'b'));
    EXPECT_EQ(readFile(src / "tree/c"), "c");
    // With cancelAt 2 the first file had already been copied, so an empty folder shows that the
    // partial copy was removed.
    EXPECT_TRUE(std::filesystem::is_empty(files)) << cancelAt;
    auto info = homePlace().value().info;
    if (!info.empty()) {
      EXPECT_TRUE(std::filesystem::is_empty(info)) << cancelAt;
    }
  }
}

TEST_F(FallbackCopyTest, ATrailingSlashChangesNothingAndALinkIsMovedItself) {
  TempDir src("/dev/shm");
  src.file("proj/readme", "r");
  src.file("proj/src/main.c", "m");
  src.link("proj/link", "readme");
  src.file("target/kept", "k");
  src.link("tolink", src / "target");
  auto dir = moveIntoHomeTrash(src / "proj/");
  ASSERT_TRUE(dir) << words::say(dir.error());
  EXPECT_EQ(dir->to, files + "/proj");
  EXPECT_EQ(readFile(dir->to + "/readme"), "r");
  EXPECT_EQ(readFile(dir->to + "/src/main.c"), "m");
  EXPECT_TRUE(S_ISLNK(modeOf(dir->to + "/link")));
  // With the slash kept, the system would follow the link and reach "target". The slash has to go
  // before the path is looked up, so that the link moves and the folder it points to stays.
  auto link = moveIntoHomeTrash(src / "tolink/");
  ASSERT_TRUE(link) << words::say(link.error());
  EXPECT_EQ(link->to, files + "/tolink");
  EXPECT_TRUE(S_ISLNK(modeOf(link->to)));
  EXPECT_FALSE(exists(src / "tolink"));
  EXPECT_EQ(readFile(src / "target/kept"), "k");
}

}  // namespace
}  // namespace kelvo::trash
