// The freedesktop.org Trash of Linux: files/ and info/ under the data folder, and each drive's own
// Trash at its top folder.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>

#include "base/confined.h"
#include "support/bind_mount.h"
#include "support/drive_image.h"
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

const std::string kUid = std::to_string(::geteuid());

class MoveTest : public ::testing::Test {
 protected:
  TempDir home;
  ScopedEnv h{"HOME", home.path().c_str()};
  // Unset, so that the data folder falls back to `.local/share` under HOME; a value from the
  // developer's own session would send the items to the real Trash.
  ScopedEnv d{"XDG_DATA_HOME", nullptr};
  std::string trash = home / ".local/share/Trash";

  std::string info(const std::string& name) {
    return readFile(trash + "/info/" + name + ".trashinfo");
  }
};

TEST_F(MoveTest, RenamesIntoFilesWithARestorableInfoFile) {
  home.file("proj/my app/node_modules/x", "data");
  // An empty folder of the same name is enough to take the name, so the item becomes `node_modules
  // 2`, and its info file carries the same number.
  home.dir(".local/share/Trash/files/node_modules");
  ino_t before = inodeOf(home / "proj/my app/node_modules");
  ASSERT_FALSE(Move(home / "proj/my app/node_modules"));
  EXPECT_FALSE(exists(home / "proj/my app/node_modules"));
  EXPECT_EQ(readFile(trash + "/files/node_modules 2/x"), "data");
  EXPECT_EQ(inodeOf(trash + "/files/node_modules 2"), before);
  // The path is absolute in the home Trash and percent-encoded, so the space in `my app` is
  // written as %20. The name in the Trash does not appear in the file: the old name comes back
  // from Path alone.
  std::regex want(
      "\\[Trash Info\\]\nPath=" + home.path() +
      "/proj/my%20app/node_modules\nDeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n");
  EXPECT_TRUE(std::regex_match(info("node_modules 2"), want)) << info("node_modules 2");
}

TEST_F(MoveTest, AMoveWritesIntoTheFoldersItFoundWhateverIsRenamedAboveThem) {
  home.file("a.txt", "mine");
  // Also makes the missing Trash, without which the rename below would have nothing to move.
  auto place = homePlace();
  ASSERT_TRUE(place.has_value());
  // Between finding the Trash and moving into it, its folder goes elsewhere and another one, open
  // to everyone, takes its name.
  std::string moved = home / "moved-trash";
  ASSERT_EQ(::rename(trash.c_str(), moved.c_str()), 0);
  std::string planted = home.dir(".local/share/Trash/files");
  home.dir(".local/share/Trash/info");
  ::chmod(planted.c_str(), 0777);
  auto item = resolveItem(home / "a.txt");
  ASSERT_TRUE(item.has_value());
  // The place was found before the swap. It has to lead to the folders themselves and not to their
  // paths, or the item would land in the planted folder.
  ASSERT_TRUE(moveInto(*item, *place).has_value());
  EXPECT_EQ(readFile(moved + "/files/a.txt"), "mine");
  EXPECT_TRUE(exists(moved + "/info/a.txt.trashinfo"));
  EXPECT_FALSE(exists(planted + "/a.txt"));
  EXPECT_FALSE(exists(trash + "/info/a.txt.trashinfo"));
}

// Between the move and the undo or the removal, the folder above the Trash goes elsewhere and
// nothing, or a link to a folder holding items of the same names, takes its place: the items are
// found in the folders they went into, and nothing reached through the new path is touched.
TEST_F(MoveTest, UndoAndRemovalFindTheItemWhereItWentWhateverTookThePlaceAboveTheTrash) {
  struct Case {
    const char* name;
    bool linkToDecoy;
  };
  for (const Case& c : {Case{"renamed", false}, Case{"replaced by a link", true}}) {
    SCOPED_TRACE(c.name);
    TempDir top;
    // Lies inside the case's own folder, so that the whole data folder can be renamed away; it
    // hides the fixture's unset variable until the end of each round.
    ScopedEnv data{"XDG_DATA_HOME", top.dir("data").c_str()};
    top.file("home/a.txt", "mine a");
    top.file("home/b.txt", "mine b");
    auto a = MoveItem(top / "home/a.txt");
    auto b = MoveItem(top / "home/b.txt");
    ASSERT_TRUE(a && b);
    // The two moves share what they hold, so undoing one item must leave it usable for the other,
    // which is purged afterwards.
    EXPECT_EQ(a->held, b->held);  // one pair of descriptors for the Trash, not one for each item
    ASSERT_EQ(::rename((top / "data").c_str(), (top / "data.moved").c_str()), 0);
    if (c.linkToDecoy) {
      for (const char* n : {"a.txt", "b.txt"}) {
        top.file(std::string("decoy/Trash/files/") + n, "decoy");
        top.file(std::string("decoy/Trash/info/") + n + ".trashinfo", "decoy");
      }
      // The old path `data/Trash/files/a.txt` now leads to a decoy of the same name. Code that
      // went by path would restore or delete the decoy, which the last loop would show.
      top.link("data", top / "decoy");
    }
    // An undo puts the item back at its old path and takes away its info file, so no entry is left
    // pointing to something that is no longer in the Trash.
    base::Error undone = Restore(*a);
    EXPECT_FALSE(undone) << words::say(undone);
    EXPECT_EQ(readFile(top / "home/a.txt"), "mine a");
    EXPECT_FALSE(exists(top / "data.moved/Trash/info/a.txt.trashinfo"));
    // Unlike Restore, a result that tests true is success here; the error is read only from a
    // failed one.
    auto freed = Purge(*b);
    EXPECT_TRUE(freed) << words::say(freed.error());
    EXPECT_FALSE(exists(top / "data.moved/Trash/files/b.txt"));
    EXPECT_FALSE(exists(top / "data.moved/Trash/info/b.txt.trashinfo"));
    EXPECT_FALSE(exists(top / "home/b.txt"));
    if (c.linkToDecoy) {
      for (const char* n : {"a.txt", "b.txt"}) {
        EXPECT_EQ(readFile(top / (std::string("decoy/Trash/files/") + n)), "decoy");
        EXPECT_EQ(readFile(top / (std::string("decoy/Trash/info/") + n + ".trashinfo")), "decoy");
      }
    }
  }
}

TEST_F(MoveTest, MissingTrashIsCreatedPrivate) {
  home.file("a.txt");
  ASSERT_FALSE(Move(home / "a.txt"));
  // The empty string stands for the Trash folder itself. lstat does not follow links, so the modes
  // read are those of the three entries themselves.
  for (const char* d : {"", "/files", "/info"}) {
    struct stat st {};
    ASSERT_EQ(::lstat((trash + d).c_str(), &st), 0) << d;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << d;
  }
  EXPECT_TRUE(exists(trash + "/files/a.txt"));
}

TEST_F(MoveTest, AnInfoFileAloneMakesTheNameTaken) {
  // An info file without its item, as an interrupted move or removal may leave, must not be
  // overwritten: both halves move on to the next number together.
  home.file(".local/share/Trash/info/a.txt.trashinfo", "[Trash Info]\n");
  home.file("a.txt");
  ASSERT_FALSE(Move(home / "a.txt"));
  EXPECT_TRUE(exists(trash + "/files/a.txt 2"));
}

TEST_F(MoveTest, RefusesATrashFolderThatIsALink) {
  TempDir elsewhere;
  home.dir(".local/share/Trash/info");
  home.link(".local/share/Trash/files", elsewhere.path());
  home.file("a.txt");
  // A true result is an error. Following the link would put the item in a folder of someone else's
  // choosing, so the move fails and the file stays where it was.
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
  // Access time, then modification time. The 5 nanoseconds show whether the copy keeps the part
  // below a second, which a copy of whole seconds would lose.
  struct timespec old[2] = {{1500000000, 5}, {1500000000, 5}};
  ::utimensat(AT_FDCWD, (src / "tree/sub/f.txt").c_str(), old, 0);
  src.link("tree/rel", "sub/f.txt");
  src.link("tree/out", outside / "keep");
  ::mkfifo((src / "tree/pipe").c_str(), 0640);
  src.file("tree/disk.img", "");
  const std::string sparse = src / "tree/disk.img";
  // Gives 8 MiB of length with no data; the four bytes written below at 4 MiB leave a hole on
  // either side of them.
  ASSERT_EQ(::truncate(sparse.c_str(), 8 << 20), 0);
  {
    int fd = ::open(sparse.c_str(), O_WRONLY);
    ASSERT_EQ(::pwrite(fd, "data", 4, 4 << 20), 4);
    ::close(fd);
  }
  ::chmod((src / "tree/ro").c_str(), 0555);
  ASSERT_TRUE(moveIntoHomeTrash(src / "tree"));
  EXPECT_FALSE(exists(src / "tree"));
  std::string dst = trash + "/files/tree";
  EXPECT_EQ(readFile(dst + "/sub/f.txt"), "hello");
  EXPECT_EQ(readFile(dst + "/rel"), "hello");  // the relative link still resolves
  char target[256] = {};
  // readlink adds no closing zero. The array is zeroed and one byte is held back, so the text ends
  // properly at any length that fits.
  ASSERT_GT(::readlink((dst + "/out").c_str(), target, sizeof target - 1), 0);
  EXPECT_EQ(std::string(target), outside / "keep");
  // The link's target lies outside the tree; the removal of the source must take the link and not
  // what it points to.
  EXPECT_EQ(readFile(outside / "keep"), "outside");
  EXPECT_TRUE(S_ISFIFO(modeOf(dst + "/pipe")));
  EXPECT_EQ(modeOf(dst + "/pipe") & 0777, 0640u);
  // Group write is a bit that the usual umask of 022 removes from a new file, so a copy that only
  // passed the mode on creation would show 0644.
  EXPECT_EQ(modeOf(dst + "/sub/f.txt") & 0777, 0664u);
  EXPECT_EQ(modeOf(dst + "/ro") & 0777, 0555u);
  EXPECT_EQ(readFile(dst + "/ro/inside"), "read-only folder");
  struct stat st {};
  ::stat((dst + "/sub/f.txt").c_str(), &st);
  EXPECT_EQ(st.st_mtim.tv_sec, 1500000000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 5);
  ::stat((dst + "/disk.img").c_str(), &st);
  EXPECT_EQ(st.st_size, 8 << 20);
  // st_blocks counts units of 512 bytes. Written out in full, 8 MiB would take 16384 of them; the
  // limit of 1 MiB is 2048, far above what one small piece of data needs.
  EXPECT_LT(st.st_blocks * 512, 1 << 20) << "the holes are kept";
  EXPECT_EQ(readFile(dst + "/disk.img").substr(4 << 20, 4), "data");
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
    // Made beforehand because a mount needs an existing folder. The 1 MiB file system then runs
    // out of room on the file of 2 MiB.
    std::string files = home.dir(".local/share/Trash/files");
    if (::mount("tmpfs", files.c_str(), "tmpfs", 0, "size=1m") != 0) GTEST_SKIP() << "no tmpfs";
  }
  // False is failure here. Source and Trash must both be as before: nothing is removed until the
  // copy is complete, and a partial copy goes away along with its info file.
  EXPECT_FALSE(moveIntoHomeTrash(src / "tree"));
  EXPECT_TRUE(exists(src / "tree/a"));
  EXPECT_TRUE(exists(src / "tree/b-unreadable"));
  EXPECT_TRUE(std::filesystem::is_empty(trash + "/files"));
  EXPECT_TRUE(std::filesystem::is_empty(trash + "/info"));
  // The mount has to go before the fixture removes its folder, since a mount point cannot be
  // deleted. The checks above use EXPECT, so a failed one still lets the test get here.
  if (::geteuid() == 0) ::umount((trash + "/files").c_str());
}

// Which Trash folder a drive offers, from what its top folder holds.
TEST(DrivePlaceTest, TheSharedStickyTrashElseAPrivateOneElseNone) {
  struct Case {
    const char* name;
    std::function<void(const TempDir&)> prepare;
    const char* want;  // the Trash folder below the top folder, or nullptr: refused
    // Root is needed to give a folder away with chown. An ordinary user is needed where mode 0555
    // must stop writing, because root writes all the same.
    bool needsRoot = false, needsUser = false;
  };
  // These must outlive `cases`, whose `want` fields point into them.
  const std::string shared = ".Trash/" + kUid, own = ".Trash-" + kUid;
  const std::vector<Case> cases = {
      {"nothing there", [](const TempDir&) {}, own.c_str()},
      {"a sticky .Trash", [](const TempDir& t) { ::chmod(t.dir(".Trash").c_str(), 01777); },
       shared.c_str()},
      {"a .Trash without the sticky bit",
       [](const TempDir& t) { ::chmod(t.dir(".Trash").c_str(), 0777); }, own.c_str()},
      {"a .Trash that is a link to a sticky folder",
       [](const TempDir& t) {
         ::chmod(t.dir("real").c_str(), 01777);
         t.link(".Trash", t / "real");
       },
       own.c_str()},
      {"a .Trash-$uid that is a link", [&](const TempDir& t) { t.link(own, t.dir("real")); },
       nullptr},
      {"a .Trash-$uid that others may enter",
       [&](const TempDir& t) { ::chmod(t.dir(own).c_str(), 0755); }, nullptr},
      {"a .Trash-$uid that is a file", [&](const TempDir& t) { t.file(own); }, nullptr},
      {"a .Trash-$uid of someone else",
       [&](const TempDir& t) { ::chown(t.dir(own).c_str(), 65534, 65534); }, nullptr, true},
      {"a top folder nobody may write to",
       [](const TempDir& t) { ::chmod(t.path().c_str(), 0555); }, nullptr, false, true},
  };
  for (const Case& c : cases) {
    if ((c.needsRoot && ::geteuid() != 0) || (c.needsUser && ::geteuid() == 0)) continue;
    TempDir top;
    c.prepare(top);
    auto place = drivePlace(top.path());
    if (!c.want) {
      // `place->root` is read only when the expectation fails, which is when there is a place to
      // read it from.
      EXPECT_FALSE(place) << c.name << ": " << place->root;
      continue;
    }
    ASSERT_TRUE(place) << c.name << ": " << words::say(place.error());
    EXPECT_EQ(place->root, top / c.want) << c.name;
    EXPECT_EQ(place->topdir, top.path()) << c.name;
    // In the shared case this looks at the folder named after the user, not at `.Trash`, which
    // stays open to all with its sticky bit.
    for (const std::string& d : {place->root, place->files, place->info}) {
      EXPECT_TRUE(S_ISDIR(modeOf(d))) << c.name << " " << d;
      EXPECT_EQ(modeOf(d) & 0777, 0700u) << c.name << " " << d;
    }
  }
}

// Whole moves with a second drive (a tmpfs of its own), as root.
class DriveTest : public MoveTest {
 protected:
  ScratchDrive drive;
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so the tests below may use the drive
    // without asking again.
    if (!drive.ok()) GTEST_SKIP() << "mounting a tmpfs needs root";
  }
  // Reads by the path in the result, as the item may be in either Trash; info() of the base class
  // looks only in the home one.
  std::string infoOf(const Moved& m) { return readFile(m.info); }
};

TEST_F(DriveTest, AnItemGoesToTheTrashOfItsOwnDriveByRename) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::string wantRoot;  // "" for the user's Trash, by copy
  };
  const std::vector<Case> cases = {
      {"no Trash yet", [] {}, drive / (".Trash-" + kUid)},
      {"a sticky .Trash", [&] { ::chmod(drive.dir().dir(".Trash").c_str(), 01777); },
       drive / (".Trash/" + kUid)},
      {"a .Trash-$uid that is a link",
       [&] { drive.dir().link(".Trash-" + kUid, drive.dir().dir("elsewhere")); }, ""},
      {"a .Trash-$uid of someone else",
       [&] { ::chown(drive.dir().dir(".Trash-" + kUid).c_str(), 65534, 65534); }, ""},
  };
  for (const Case& c : cases) {
    // All cases share one drive, so the Trash folders of the previous case must go, or they would
    // decide the outcome of the next.
    std::filesystem::remove_all(drive / ".Trash");
    std::filesystem::remove_all(drive / (".Trash-" + kUid));
    std::filesystem::remove_all(drive / "elsewhere");
    c.prepare();
    drive.dir().file("proj/node_modules/pkg/index.js", "js");
    ino_t before = inodeOf(drive / "proj/node_modules");
    auto moved = MoveItem(drive / "proj/node_modules");
    ASSERT_TRUE(moved) << c.name << ": " << words::say(moved.error());
    EXPECT_FALSE(exists(drive / "proj/node_modules")) << c.name;
    EXPECT_EQ(readFile(moved->to + "/pkg/index.js"), "js") << c.name;
    if (c.wantRoot.empty()) {
      // Compares only the start, since the name may have got a number.
      EXPECT_EQ(moved->to.rfind(trash + "/files/node_modules", 0), 0u) << c.name;
      // From another drive the home Trash records the absolute path. In the drive's own Trash it
      // is relative to the top folder, as checked below, so it holds wherever the drive is mounted
      // next time.
      EXPECT_NE(infoOf(*moved).find("\nPath=" + drive / "proj/node_modules\n"), std::string::npos)
          << c.name;
      // Emptied by hand so that the check after the loop sees only items that came here by
      // mistake.
      std::filesystem::remove_all(moved->to);
      ::unlink(moved->info.c_str());
      continue;
    }
    EXPECT_EQ(moved->to, c.wantRoot + "/files/node_modules") << c.name;
    EXPECT_EQ(moved->info, c.wantRoot + "/info/node_modules.trashinfo") << c.name;
    EXPECT_EQ(inodeOf(moved->to), before) << c.name << ": renamed, not copied";
    EXPECT_NE(infoOf(*moved).find("\nPath=proj/node_modules\n"), std::string::npos)
        << c.name << ": " << infoOf(*moved);
  }
  EXPECT_TRUE(std::filesystem::is_empty(trash + "/files"));
}

// FAT and exFAT drives show every folder open to all (their mount options decide), which no
// chmod changes: their own Trash is used all the same.
TEST_F(MoveTest, ADriveWithoutPermissionsUsesItsOwnTrash) {
  test::DriveImage stick(test::DriveImage::Kind::Exfat);
  if (!stick.skipReason.empty()) GTEST_SKIP() << stick.skipReason;
  std::string junk = stick / "proj/node_modules";
  std::filesystem::create_directories(junk);
  std::ofstream(junk + "/index.js") << "js";
  auto moved = MoveItem(junk);
  ASSERT_TRUE(moved) << words::say(moved.error());
  // Created by the move itself and used although its mode cannot be made 0700. On a drive with
  // permissions such an open folder is refused, as the cases of DrivePlaceTest show.
  EXPECT_EQ(moved->to, stick / (".Trash-" + kUid + "/files/node_modules"));
  EXPECT_EQ(readFile(moved->to + "/index.js"), "js");
  // is_empty throws for a missing folder, so this also needs the home Trash to exist although the
  // item went elsewhere.
  EXPECT_TRUE(std::filesystem::is_empty(trash + "/files"));
}

TEST_F(DriveTest, TrailingSlashesAndLinksOnAnotherDrive) {
  drive.dir().file("proj/readme", "r");
  drive.dir().file("proj/src/a.c", "a");
  drive.dir().link("proj/link", "readme");
  drive.dir().file("target/kept", "k");
  drive.dir().link("tolink", drive / "target");
  auto dir = MoveItem(drive / "proj/");
  ASSERT_TRUE(dir) << words::say(dir.error());
  EXPECT_EQ(dir->to, drive / (".Trash-" + kUid + "/files/proj"));
  EXPECT_EQ(readFile(dir->to + "/readme"), "r");
  EXPECT_EQ(readFile(dir->to + "/src/a.c"), "a");
  EXPECT_TRUE(S_ISLNK(modeOf(dir->to + "/link")));
  // By the usual path rules a trailing slash leads through a link to its folder. Here the slashes
  // are dropped first: the link moves, `target` stays, and the info file records plain `tolink`.
  auto link = MoveItem(drive / "tolink//");
  ASSERT_TRUE(link) << words::say(link.error());
  EXPECT_TRUE(S_ISLNK(modeOf(link->to)));
  EXPECT_EQ(readFile(drive / "target/kept"), "k");
  EXPECT_NE(infoOf(*link).find("\nPath=tolink\n"), std::string::npos);
}

TEST_F(DriveTest, AWholeDriveAReadOnlyDriveAndItsTrashAreRefused) {
  drive.dir().file("proj/x", "x");
  // Makes the drive's own Trash with `files/x` in it, so that the paths refused below really
  // exist.
  ASSERT_TRUE(MoveItem(drive / "proj/x"));
  std::string driveTrash = drive / (".Trash-" + kUid);
  for (const std::string& p : {drive.path(), drive.path() + "/", driveTrash,
                               driveTrash + "/files/x", driveTrash + "/info"}) {
    auto moved = MoveItem(p);
    ASSERT_FALSE(moved) << p;
    EXPECT_TRUE(base::isError(moved.error(), ErrRefused)) << p << ": " << words::say(moved.error());
  }
  drive.dir().file("proj/y", "y");
  ASSERT_TRUE(drive.makeReadOnly());
  // A copy to the home Trash could be made, but the original could not be removed afterwards, so
  // this must be an error and leave no copy behind.
  auto moved = MoveItem(drive / "proj/y");
  ASSERT_FALSE(moved);
  EXPECT_TRUE(base::isError(moved.error(), ErrRefused)) << words::say(moved.error());
  EXPECT_EQ(readFile(drive / "proj/y"), "y");
  EXPECT_TRUE(std::filesystem::is_empty(trash + "/files"));
}

TEST_F(DriveTest, AHomeOnADriveOfItsOwnIsNotMovedIntoItself) {
  // Hides the fixture's HOME. With XDG_DATA_HOME unset the home Trash now lies on this very drive,
  // inside the folder that the loop tries to move.
  ScopedEnv ownHome("HOME", drive.path().c_str());
  drive.dir().file("work/node_modules/x", "x");
  for (const std::string& p : {drive.path(), drive.path() + "/"}) {
    auto moved = MoveItem(p);
    ASSERT_FALSE(moved) << p;
    EXPECT_TRUE(base::isError(moved.error(), ErrRefused)) << words::say(moved.error());
  }
  EXPECT_EQ(readFile(drive / "work/node_modules/x"), "x");
  auto moved = MoveItem(drive / "work/node_modules");
  ASSERT_TRUE(moved) << words::say(moved.error());
  // Home and item share a drive, so the home Trash is used and not a `.Trash-$uid` at the top.
  EXPECT_EQ(moved->to, drive / ".local/share/Trash/files/node_modules");
}


// A mount inside an item would go along with a rename and be emptied with the Trash; a copy would
// take its files and remove them at their real place. Neither ever happens.
TEST_F(MoveTest, AnItemHoldingAMountStaysAndWhatTheMountShowsIsUntouched) {
  home.file("keep/report.txt", "the user's own");
  home.file("proj/file", "f");
  std::string sub = home.dir("proj/sub");
  // Both ends of this bind mount are on one file system and show the same device number, so
  // comparing device numbers would not find it.
  test::BindMount bind(home / "keep", sub);
  if (!bind.skipReason.empty()) GTEST_SKIP() << bind.skipReason;
  auto moved = MoveItem(home / "proj");
  ASSERT_FALSE(moved);
  EXPECT_TRUE(base::isError(moved.error(), ErrRefused));
  // The text names the item and also the mount inside it, so the user can tell what to unmount.
  EXPECT_EQ(words::say(moved.error()),
            home / "proj" + " 内含另一个挂载点 " + sub + "，不能移到废纸篓");
  EXPECT_EQ(readFile(home / "proj/file"), "f");
  EXPECT_EQ(readFile(home / "keep/report.txt"), "the user's own");
}

TEST_F(MoveTest, EmptyingTheTrashStopsAtAMountMadeInsideAnItemSince) {
  home.file("keep/report.txt", "the user's own");
  home.file("proj/file", "f");
  home.dir("proj/sub");
  auto moved = MoveItem(home / "proj");
  ASSERT_TRUE(moved) << words::say(moved.error());
  // Mounted only after the move, so the check made while moving cannot have seen it; Purge has to
  // look for itself.
  test::BindMount bind(home / "keep", moved->to + "/sub");
  if (!bind.skipReason.empty()) GTEST_SKIP() << bind.skipReason;
  auto freed = Purge(*moved);
  ASSERT_FALSE(freed);
  EXPECT_EQ(words::say(freed.error()), moved->to + "/sub 是另一个挂载点，未删除");
  EXPECT_EQ(readFile(home / "keep/report.txt"), "the user's own");
  // The failure does not undo the removal: `file`, which lies beside the mount, is gone, while the
  // mount and what it shows remain.
  EXPECT_FALSE(exists(moved->to + "/file"));
}

}  // namespace
}  // namespace kelvo::trash
