// The macOS Trash: ".Trash" in the home folder, items numbered "name 2", "name 3", …; a volume's
// own Trash in ".Trashes/$uid".
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "support/tempdir.h"
#include "trash/trash.h"
#include "trash/trash_internal.h"
#include "trash/trash_support.h"
#include "words/say.h"

namespace kelvo::trash {
namespace {

using test::exists;
using test::readFile;
using test::ScopedEnv;
using test::TempDir;

// Moves real files in temporary folders and judges the result from disk: names, bytes, mode bits
// and inode numbers. The fixture points HOME at a fresh folder, so the home Trash lies inside it.
// The volume tests instead hand a prepared top folder to drivePlace, or move an item on a scratch
// drive into that drive's own Trash. Tests that need a second file system or root skip themselves,
// or pass over single cases, where the machine does not offer it. The user id as text is shared
// because a volume's Trash folder is named after it.
const std::string kUid = std::to_string(::geteuid());

class MoveTest : public ::testing::Test {
 protected:
  TempDir home;
  // Needs the path of `home`, so it comes after it; it is also destroyed first, which puts the old
  // HOME back before the folder goes.
  ScopedEnv h{"HOME", home.path().c_str()};
  std::string trash = home / ".Trash";
};

TEST_F(MoveTest, AMissingTrashIsCreatedPrivateAndNamesAreNumbered) {
  home.file("p/node_modules/x", "1");
  home.file("q/node_modules/y", "2");
  home.file("r/node_modules/z", "3");
  home.file("a.txt", "a");
  // Move returns an error that tests false on success, so ASSERT_FALSE means that the item was
  // moved.
  ASSERT_FALSE(Move(home / "p/node_modules"));
  EXPECT_EQ(modeOf(trash) & 0777, 0700u);
  ASSERT_FALSE(Move(home / "q/node_modules"));
  ASSERT_FALSE(Move(home / "r/node_modules"));
  EXPECT_EQ(readFile(trash + "/node_modules/x"), "1");
  EXPECT_EQ(readFile(trash + "/node_modules 2/y"), "2");
  EXPECT_EQ(readFile(trash + "/node_modules 3/z"), "3");
  home.file(".Trash/a.txt", "older");
  ASSERT_FALSE(Move(home / "a.txt"));
  // The number follows the whole name, extension included: with `a.txt` taken, the next one is
  // `a.txt 2`, not `a 2.txt`.
  EXPECT_EQ(readFile(trash + "/a.txt 2"), "a");
  EXPECT_FALSE(exists(home / "a.txt"));
}

TEST_F(MoveTest, AcrossFileSystemsTheTreeArrivesWholeOrNotAtAll) {
  if (!shmIsElsewhere(home.path())) GTEST_SKIP() << "needs /dev/shm on a file system of its own";
  TempDir src("/dev/shm");
  src.file("tree/ro/inside", "kept");
  src.link("tree/rel", "ro/inside");
  ::mkfifo((src / "tree/pipe").c_str(), 0640);
  ::chmod((src / "tree/ro").c_str(), 0555);
  // Here true means success, the reverse of Move.
  ASSERT_TRUE(moveIntoHomeTrash(src / "tree"));
  EXPECT_FALSE(exists(src / "tree"));
  EXPECT_EQ(readFile(trash + "/tree/rel"), "kept");
  // A folder with mode 0555 takes no new entries from an ordinary user, so its mode has to be set
  // after its content is in.
  EXPECT_EQ(modeOf(trash + "/tree/ro") & 0777, 0555u);
  EXPECT_TRUE(S_ISFIFO(modeOf(trash + "/tree/pipe")));
  ::chmod((trash + "/tree/ro").c_str(), 0755);
}

TEST(DrivePlaceTest, TheVolumesTrashesFolderHoldsOneForEachUser) {
  struct Case {
    const char* name;
    std::function<void(const TempDir&)> prepare;
    bool usable;
    // Giving a folder to uid 65534 takes root, so for other users that case is passed over.
    bool needsRoot = false;
  };
  const std::vector<Case> cases = {
      {"nothing there", [](const TempDir&) {}, true},
      {"a .Trashes without the sticky bit",
       [](const TempDir& t) { ::chmod(t.dir(".Trashes").c_str(), 0777); }, false},
      {"a .Trashes that is a link",
       [](const TempDir& t) {
         ::chmod(t.dir("real").c_str(), 01777);
         t.link(".Trashes", t / "real");
       },
       false},
      {"a folder of this user that others may enter",
       [](const TempDir& t) {
         ::chmod(t.dir(".Trashes").c_str(), 01333);
         ::chmod(t.dir(".Trashes/" + kUid).c_str(), 0755);
       },
       false},
      {"a folder of someone else",
       [](const TempDir& t) {
         ::chmod(t.dir(".Trashes").c_str(), 01333);
         ::chown(t.dir(".Trashes/" + kUid).c_str(), 65534, 65534);
       },
       false, true},
  };
  for (const Case& c : cases) {
    if (c.needsRoot && ::geteuid() != 0) continue;
    TempDir top;
    c.prepare(top);
    auto place = drivePlace(top.path());
    if (!c.usable) {
      EXPECT_FALSE(place) << c.name;
      continue;
    }
    ASSERT_TRUE(place) << c.name << ": " << words::say(place.error());
    EXPECT_EQ(place->files, top / (".Trashes/" + kUid)) << c.name;
    // Only the case with nothing there gets this far, so these are the modes drivePlace itself
    // gives. 01333 lets each user make and enter a folder but not list those of others, and the
    // sticky bit keeps users from removing each other's.
    EXPECT_EQ(modeOf(top / ".Trashes") & 07777, 01333u) << c.name;
    EXPECT_EQ(modeOf(place->files) & 0777, 0700u) << c.name;
  }
}

TEST(DriveMoveTest, AnItemOnAnotherVolumeIsRenamedIntoThatVolumesTrash) {
  TempDir home;
  ScopedEnv h{"HOME", home.path().c_str()};
  ScratchDrive drive;
  if (!drive.ok()) GTEST_SKIP() << "mounting a tmpfs needs root";
  drive.dir().file("proj/node_modules/x", "x");
  ino_t before = inodeOf(drive / "proj/node_modules");
  // The trailing slash must not become part of the name: the item still arrives as `node_modules`.
  auto moved = MoveItem(drive / "proj/node_modules/");
  ASSERT_TRUE(moved) << words::say(moved.error());
  EXPECT_EQ(moved->to, drive / (".Trashes/" + kUid + "/node_modules"));
  // A copy would have a new inode number; the same one shows a rename.
  EXPECT_EQ(inodeOf(moved->to), before);
  auto refused = MoveItem(drive / ".Trashes");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(base::isError(refused.error(), ErrRefused));
}

}  // namespace
}  // namespace kelvo::trash
