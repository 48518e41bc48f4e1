/*
 * Checks which macOS volumes are listed, and that the watch offers no descriptor there, so callers
 * have to compare lists.
 */
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include "drives/drives_internal.h"
#include "support/tempdir.h"

namespace kelvo::drives {
namespace {

TEST(DarwinDrivesTest, VolumesAreListedWithoutTheSystemsOwn) {
  EXPECT_EQ(mountFolders(), std::vector<std::string>{"/Volumes"});
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  test::TempDir volumes;
  for (const char* name : {"Macintosh HD", "Backup", "Recovery", "Archive"}) {
    std::string p = volumes.dir(name);
    if (::mount("tmpfs", p.c_str(), "tmpfs", 0, "size=1m") != 0) GTEST_SKIP() << "no tmpfs";
  }
  // The list is taken while the volumes are mounted; they are unmounted before the first ASSERT,
  // which could otherwise leave them behind.
  std::vector<Drive> list = listUnder({volumes.path()});
  for (const char* name : {"Macintosh HD", "Backup", "Recovery", "Archive"})
    ::umount((volumes / name).c_str());
  // Two of the four are dropped, and the rest are sorted by name: Archive was mounted after
  // Backup.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].Name, "Archive");
  EXPECT_EQ(list[1].Name, "Backup");
  EXPECT_EQ(list[1].Path, volumes / "Backup");
  EXPECT_EQ(list[1].Total, 1u << 20);
  EXPECT_FALSE(list[1].Type.empty());  // statfs's type name
}

TEST(DarwinDrivesTest, ChangesAreFoundByComparingLists) {
  MountWatch watch;
  EXPECT_EQ(watch.fd(), -1);
  EXPECT_FALSE(watch.drain());
}

}  // namespace
}  // namespace kelvo::drives
