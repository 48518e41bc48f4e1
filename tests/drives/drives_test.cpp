#include "drives/drives.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include "drives/drives_internal.h"
#include "support/tempdir.h"

namespace kelvo::drives {
namespace {

using test::TempDir;

TEST(DrivesTest, PlainFoldersLinksAndFilesAreNotOffered) {
  TempDir media;
  media.dir("plain");
  media.file("file");
  media.link("to-shm", "/dev/shm");
  EXPECT_TRUE(listUnder({media.path(), "/nonexistent/kelvo"}).empty());
}

TEST(DrivesTest, MountPointsAreOfferedInByteOrderOnce) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  TempDir media;
  for (const char* name : {"backup", "Archive"}) {
    std::string p = media.dir(name);
    if (::mount("tmpfs", p.c_str(), "tmpfs", 0, "size=4m") != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs here";
    }
  }
  media.dir("plain");
  std::vector<Drive> list = listUnder({media.path(), media.path()});
  for (const char* name : {"backup", "Archive"}) ::umount((media / name).c_str());
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].Name, "Archive");
  EXPECT_EQ(list[0].Path, media / "Archive");
  EXPECT_EQ(list[0].Total, 4u << 20);
  EXPECT_GT(list[0].Free, 0u);
  EXPECT_EQ(list[1].Name, "backup");
}

TEST(DrivesTest, DeviceAndStatfsOfMissingPaths) {
  EXPECT_EQ(deviceID("/nonexistent/kelvo"), 0u);
  EXPECT_FALSE(statfsDrive("/nonexistent/kelvo").has_value());
  auto root = statfsDrive("/");
  ASSERT_TRUE(root.has_value());
  EXPECT_EQ(root->Name, "/");
  EXPECT_GT(root->Total, 0u);
}

}  // namespace
}  // namespace kelvo::drives
