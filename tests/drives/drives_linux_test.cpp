#include <gtest/gtest.h>

#include "drives/drives_internal.h"

namespace kelvo::drives {
namespace {

TEST(LinuxDrivesTest, TheUsersMediaFoldersComeFirst) {
  ::setenv("USER", "someone", 1);
  EXPECT_EQ(mountFolders(),
            (std::vector<std::string>{"/media/someone", "/run/media/someone", "/media", "/mnt"}));
  EXPECT_TRUE(systemVolumes().empty());
}

}  // namespace
}  // namespace kelvo::drives
