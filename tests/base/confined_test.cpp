#include "base/confined.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/remove.h"
#include "support/bind_mount.h"
#include "support/tempdir.h"

namespace kelvo::base {
namespace {

using test::BindMount;
using test::TempDir;

// Each case runs the kernel's own resolution and the element-by-element way.
class ConfinedTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { forceCheckedWalk(GetParam()); }
  void TearDown() override { forceCheckedWalk(false); }

  int root() {
    if (rootFd_ < 0) rootFd_ = ::open(t.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return rootFd_;
  }
  // The errno of opening `rel` beneath the root, or 0 when it opened.
  int openErr(const std::string& rel, int flags = O_RDONLY) {
    int fd = openBeneath(root(), rel, flags);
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
  for (const char* rel : {"ln", "ln/inner/f", "real/up/real", "real/away/secret"}) {
    int err = openErr(rel);
    EXPECT_TRUE(err == ELOOP || err == ENOTDIR) << rel << ": " << err;
  }
  int err = dirErr("ln");
  EXPECT_TRUE(err == ELOOP || err == ENOTDIR) << err;
}

TEST_P(ConfinedTest, NoWayOutBySpelling) {
  t.file("a/b", "x");
  for (const char* rel : {"..", "../x", "a/../a/b", "/etc/passwd"}) {
    EXPECT_EQ(openErr(rel), EINVAL) << rel;
  }
  for (const char* name : {"", ".", "..", "a/b"}) EXPECT_EQ(dirErr(name), EINVAL) << name;
  EXPECT_EQ(openErr("a//b"), 0);
  EXPECT_EQ(openErr("./a/./b"), 0);
  EXPECT_EQ(openErr("", O_RDONLY | O_DIRECTORY), 0);
}

TEST_P(ConfinedTest, ABindMountOfTheSameDriveIsABoundary) {
  t.file("keep/report.txt", "r");
  t.dir("tree/sub");
  BindMount bind(t / "keep", t / "tree/sub");
  if (!bind.skipReason.empty()) GTEST_SKIP() << bind.skipReason;
  if (!seesBindMounts()) GTEST_SKIP() << "this layer tells mounts by their device";
  EXPECT_EQ(openErr("tree/sub"), EXDEV);
  EXPECT_EQ(openErr("tree/sub/report.txt"), EXDEV);
  int tree = openBeneath(root(), "tree", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(tree, 0);
  int fd = openDirBeneath(tree, "sub");
  EXPECT_EQ(fd < 0 ? errno : 0, EXDEV);
  // Readers of a source may cross.
  fd = openDirBeneath(tree, "sub", Mounts::Cross);
  EXPECT_GE(fd, 0);
  EXPECT_TRUE(isMountRoot(fd));
  EXPECT_FALSE(isMountRoot(tree));
  ::close(fd);
  ::close(tree);
  std::vector<std::string> below = mountsBelow(t / "tree");
  EXPECT_EQ(below, std::vector<std::string>{t / "tree/sub"});
  EXPECT_EQ(mountPointOf(t / "tree/sub/report.txt"), t / "tree/sub");
}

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
  Error err = removeAll(t / "tree");
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), t / "tree/m/sub" + " 是另一个挂载点，未删除");
  EXPECT_EQ(test::readFile(t / "keep/report.txt"), "r");
  EXPECT_FALSE(test::exists(t / "tree/a"));
  EXPECT_FALSE(test::exists(t / "tree/z"));
  EXPECT_TRUE(test::exists(t / "tree/m/sub/report.txt"));
}

}  // namespace
}  // namespace kelvo::base
