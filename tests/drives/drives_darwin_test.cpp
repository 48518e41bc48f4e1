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
  for (const char* name : {"Macintosh HD", "Backup", "Recovery"}) {
    std::string p = volumes.dir(name);
    if (::mount("tmpfs", p.c_str(), "tmpfs", 0, "size=1m") != 0) GTEST_SKIP() << "no tmpfs";
  }
  std::vector<Drive> list = listUnder({volumes.path()});
  for (const char* name : {"Macintosh HD", "Backup", "Recovery"})
    ::umount((volumes / name).c_str());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].Name, "Backup");
}

}  // namespace
}  // namespace kelvo::drives
