/*
 * Checks opening files and folders beneath a held root descriptor, going down a list of names
 * while making missing folders, and removing a tree that has a mount inside. The parameterised
 * fixtures run each case twice, with forceCheckedWalk off and on, and expect the same answers both
 * ways. ConfinedTest supplies the temporary tree, the root descriptor and helpers that turn a
 * failed open into its errno; DescendTest adds a fixed umask and a record of the folders made. The
 * bind mount cases skip themselves where such a mount cannot be made or told apart.
 */
#include "base/confined.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "base/remove.h"
#include "support/bind_mount.h"
#include "support/tempdir.h"
#include "words/say.h"

namespace kelvo::base {
namespace {

using test::BindMount;
using test::TempDir;

// Each case runs the kernel's own resolution and the element-by-element way.
class ConfinedTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { forceCheckedWalk(GetParam()); }
  // The switch is not part of the fixture, so it must go back to false here, or tests run later in
  // the same process would inherit the choice.
  void TearDown() override { forceCheckedWalk(false); }

  // Opens the root on first use and keeps it for the whole case. A failed open leaves -1, which is
  // handed on and tried again at the next call.
  int root() {
    if (rootFd_ < 0) rootFd_ = ::open(t.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return rootFd_;
  }
  // The errno of opening `rel` beneath the root, or 0 when it opened.
  int openErr(const std::string& rel, int flags = O_RDONLY) {
    int fd = openBeneath(root(), rel, flags);
    // errno is read straight after the failure, before another call can overwrite it.
    if (fd < 0) return errno;
    ::close(fd);
    return 0;
  }
  int dirErr(const std::string& name, Mounts mounts = Mounts::Stay) {
    int fd = openDirBeneath(root(), name, mounts);
    if (fd < 0) return errno;
    ::close(fd);
    return 0;
  }
  // The destructor body runs before the members are destroyed, so the descriptor is closed before
  // the temporary folder goes.
  ~ConfinedTest() override {
    if (rootFd_ >= 0) ::close(rootFd_);
  }

  TempDir t;
  int rootFd_ = -1;
};

TEST_P(ConfinedTest, LinksAreNeverFollowedAtAnyLevel) {
  t.file("real/inner/f", "x");
  t.file("outside/secret", "s");
  t.link("ln", t / "real");
  t.link("real/up", "..");
  t.link("real/away", t / "outside");
  EXPECT_EQ(openErr("real/inner/f"), 0);
  EXPECT_EQ(dirErr("real"), 0);
  // The link stands last, first and in the middle of the path. real/up leads to the root itself,
  // so real/up/real would end inside the root: a link is refused even when it does not lead out.
  for (const char* rel : {"ln", "ln/inner/f", "real/up/real", "real/away/secret"}) {
    int err = openErr(rel);
    // Both errors count as a refusal. On Linux, open with O_NOFOLLOW reports a link as ELOOP, but
    // as ENOTDIR when O_DIRECTORY is asked for too.
    EXPECT_TRUE(err == ELOOP || err == ENOTDIR) << rel << ": " << err;
  }
  int err = dirErr("ln");
  EXPECT_TRUE(err == ELOOP || err == ENOTDIR) << err;
}

TEST_P(ConfinedTest, NoWayOutBySpelling) {
  t.file("a/b", "x");
  // a/../a/b would end at the existing file a/b, so EINVAL here shows that ".." is refused for its
  // spelling and not for where it leads.
  for (const char* rel : {"..", "../x", "a/../a/b", "/etc/passwd"}) {
    EXPECT_EQ(openErr(rel), EINVAL) << rel;
  }
  // openDirBeneath takes exactly one name, so a slash is refused here although openBeneath accepts
  // it.
  for (const char* name : {"", ".", "..", "a/b"}) EXPECT_EQ(dirErr(name), EINVAL) << name;
  EXPECT_EQ(openErr("a//b"), 0);
  EXPECT_EQ(openErr("./a/./b"), 0);
  // An empty path has no elements and opens the root itself.
  EXPECT_EQ(openErr("", O_RDONLY | O_DIRECTORY), 0);
}

TEST_P(ConfinedTest, ABindMountOfTheSameDriveIsABoundary) {
  t.file("keep/report.txt", "r");
  t.dir("tree/sub");
  // Both folders lie on one filesystem, so st_dev is the same on either side of the mount and
  // comparing devices would not show the boundary.
  BindMount bind(t / "keep", t / "tree/sub");
  if (!bind.skipReason.empty()) GTEST_SKIP() << bind.skipReason;
  if (!seesBindMounts()) GTEST_SKIP() << "this layer tells mounts by their device";
  EXPECT_EQ(openErr("tree/sub"), EXDEV);
  EXPECT_EQ(openErr("tree/sub/report.txt"), EXDEV);
  int tree = openBeneath(root(), "tree", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(tree, 0);
  int fd = openDirBeneath(tree, "sub");
  // errno means something only after a failure, so an open that succeeded counts as 0.
  EXPECT_EQ(fd < 0 ? errno : 0, EXDEV);
  // Readers of a source may cross.
  fd = openDirBeneath(tree, "sub", Mounts::Cross);
  EXPECT_GE(fd, 0);
  // The descriptor that crossed is the root of the mount, while tree is an ordinary folder above
  // it.
  EXPECT_TRUE(isMountRoot(fd));
  EXPECT_FALSE(isMountRoot(tree));
  ::close(fd);
  ::close(tree);
  std::vector<std::string> below = mountsBelow(t / "tree");
  EXPECT_EQ(below, std::vector<std::string>{t / "tree/sub"});
  // The path asked about is a file within the mount; the answer is the folder where that mount
  // begins.
  EXPECT_EQ(mountPointOf(t / "tree/sub/report.txt"), t / "tree/sub");
}

// The way down that makes what is missing, from a held folder.
class DescendTest : public ConfinedTest {
 protected:
  void SetUp() override {
    ConfinedTest::SetUp();
    // The umask takes bits away from the mode given to mkdir. With 022, 0750 stays 0750; an
    // inherited 077 would leave 0700 and fail the mode checks.
    oldMask_ = ::umask(022);
  }
  // The umask belongs to the whole process, so it is put back for the tests that follow.
  void TearDown() override {
    ::umask(oldMask_);
    ConfinedTest::TearDown();
  }
  // Goes down `names`, making what is missing 0750, and notes the depth of each folder made.
  Descent makeDown(const std::vector<std::string>& names) {
    // Cleared on each call, so made describes the latest descent alone.
    made.clear();
    return descend(root(), names, MakeMissing{0750, [&](size_t depth) { made.push_back(depth); }});
  }
  // The permission bits of the path itself, without following a link. A path that cannot be
  // examined gives 0, which matches none of the modes expected here.
  static mode_t modeOf(const std::string& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }
  // Device and inode together identify a folder, whatever path or descriptor led to it.
  static bool sameFolder(int fd, const std::string& p) {
    struct stat a {
    }, b{};
    return ::fstat(fd, &a) == 0 && ::stat(p.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
  }

  // Depths count from 1: depth 2 stands for the second name given.
  std::vector<size_t> made;
  mode_t oldMask_ = 0;
};

TEST_P(DescendTest, MakesWhatIsMissingWithTheGivenMode) {
  ::mkdir((t / "a").c_str(), 0700);
  // Only a exists beforehand, so b and c are made and reported as depths 2 and 3.
  Descent way = makeDown({"a", "b", "c"});
  ASSERT_TRUE(way.fd) << way.err;
  EXPECT_EQ(way.depth, 3u);
  EXPECT_TRUE(sameFolder(way.fd.get(), t / "a/b/c"));
  EXPECT_EQ(made, (std::vector<size_t>{2, 3}));
  EXPECT_EQ(modeOf(t / "a"), 0700u);  // found, not made: left as it is
  EXPECT_EQ(modeOf(t / "a/b"), 0750u);
  EXPECT_EQ(modeOf(t / "a/b/c"), 0750u);

  // All there now: nothing is made the second time.
  EXPECT_TRUE(makeDown({"a", "b", "c"}).fd);
  EXPECT_TRUE(made.empty());

  // Without making, a missing folder ends the way and stays missing.
  Descent stop = descend(root(), std::vector<std::string>{"a", "x", "y"});
  EXPECT_FALSE(stop.fd);
  EXPECT_EQ(stop.err, ENOENT);
  // One name, a, was passed before x was found missing. y is not reached.
  EXPECT_EQ(stop.depth, 1u);
  EXPECT_FALSE(test::exists(t / "a/x"));

  // No names: the held folder itself, as a descriptor of the caller's own.
  Descent here = descend(root(), {});
  ASSERT_TRUE(here.fd);
  EXPECT_NE(here.fd.get(), root());
  EXPECT_TRUE(sameFolder(here.fd.get(), t.path()));
}

TEST_P(DescendTest, NeverGoesThroughALinkOrAFile) {
  t.dir("real");
  t.file("plain", "x");
  t.link("ln", t / "real");
  t.link("dangling", t / "real/none");
  struct Case {
    std::vector<std::string> names;
    // The number of names passed before the refusal, which is also the index of the refused name.
    // For real, .., new it is 1: real was entered and names[1] is "..".
    size_t stopsAt;
  } cases[] = {
      {{"ln", "new"}, 0},
      {{"real", "..", "new"}, 1},
      {{"plain", "new"}, 0},
      {{"dangling"}, 0},
  };
  for (const Case& c : cases) {
    Descent way = makeDown(c.names);
    EXPECT_FALSE(way.fd) << c.names[c.stopsAt];
    EXPECT_EQ(way.depth, c.stopsAt) << c.names[c.stopsAt];
    EXPECT_TRUE(way.err == ELOOP || way.err == ENOTDIR || way.err == EINVAL)
        << c.names[c.stopsAt] << ": " << way.err;
    EXPECT_TRUE(made.empty()) << c.names[c.stopsAt];
  }
  EXPECT_FALSE(test::exists(t / "real/new"));
  // The dangling link points here, so this folder would exist had the link been followed while
  // making.
  EXPECT_FALSE(test::exists(t / "real/none"));
}

TEST_P(DescendTest, AnotherMountIsABoundary) {
  t.dir("keep");
  t.dir("tree/sub");
  BindMount bind(t / "keep", t / "tree/sub");
  if (!bind.skipReason.empty()) GTEST_SKIP() << bind.skipReason;
  if (!seesBindMounts()) GTEST_SKIP() << "this layer tells mounts by their device";
  Descent way = makeDown({"tree", "sub", "new"});
  EXPECT_FALSE(way.fd);
  EXPECT_EQ(way.err, EXDEV);
  // tree was entered and sub refused, so the way ends before new can be made.
  EXPECT_EQ(way.depth, 1u);
  EXPECT_TRUE(made.empty());
  // A folder made through the mount would appear in keep, the folder that is mounted.
  EXPECT_FALSE(test::exists(t / "keep/new"));
}

TEST_P(DescendTest, SaysWhichFolderItCouldNotMake) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may make folders anywhere";
  t.dir("shut");
  ::chmod((t / "shut").c_str(), 0555);
  // Mode 0555 still lets the folder be entered but not written to. The way therefore gets to depth
  // 1 and fails in making new, which op tells apart from a failure to open.
  Descent way = makeDown({"shut", "new", "deeper"});
  ::chmod((t / "shut").c_str(), 0755);
  EXPECT_FALSE(way.fd);
  EXPECT_EQ(way.depth, 1u);
  EXPECT_EQ(way.op, Op::MakeFolder);
  EXPECT_EQ(way.err, EACCES);
}

// Parameterised cases belong to the fixture they name. DescendTest does not inherit those of
// ConfinedTest, so each fixture needs an instantiation of its own.
INSTANTIATE_TEST_SUITE_P(Ways, DescendTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "CheckedWalk" : "Kernel"; });

INSTANTIATE_TEST_SUITE_P(Ways, ConfinedTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "CheckedWalk" : "Kernel"; });

TEST(RemoveAllTest, AMountInsideStaysWholeAndIsNamed) {
  TempDir t;
  t.file("keep/report.txt", "r");
  t.file("tree/a/file", "f");
  t.file("tree/z/file", "f");
  t.dir("tree/m/sub");
  BindMount bind(t / "keep", t / "tree/m/sub");
  if (!bind.skipReason.empty()) GTEST_SKIP() << bind.skipReason;
  if (!seesBindMounts()) GTEST_SKIP() << "this layer tells mounts by their device";
  // a and z sort on either side of m. Both must be gone afterwards, so meeting the mount does not
  // end the removal of its neighbours.
  Error err = removeAll(t / "tree");
  ASSERT_TRUE(err);
  EXPECT_EQ(words::say(err), t / "tree/m/sub" + " 是另一个挂载点，未删除");
  EXPECT_EQ(test::readFile(t / "keep/report.txt"), "r");
  EXPECT_FALSE(test::exists(t / "tree/a"));
  EXPECT_FALSE(test::exists(t / "tree/z"));
  // The report is still visible through the mount, so the mount itself was left in place as well
  // as its contents.
  EXPECT_TRUE(test::exists(t / "tree/m/sub/report.txt"));
}

}  // namespace
}  // namespace kelvo::base
