/*
 * Feeds a hand-written mountinfo table to readMountTable and compares each mount field by field,
 * in the order of the lines. Two further cases read a file that does not exist and the table of
 * the running system.
 */
#include <gtest/gtest.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "base/mount_table.h"
#include "support/tempdir.h"

namespace kelvo::base {
namespace {

using test::TempDir;

// A table as the kernel writes it: blanks and backslashes of paths escaped in octal, optional
// fields before the dash, a bind mount showing an inner folder, a btrfs subvolume, a share.
TEST(MountTableTest, ReadsTheKernelsTable) {
  // The lines carry no optional field, one or two before the dash, so the type and source cannot
  // be found by counting columns from the start.
  TempDir t;
  std::string file = t.path() + "/mountinfo";
  std::ofstream(file)
      << "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
         "23 22 0:21 / /proc rw,nosuid shared:12 - proc proc rw\n"
         "40 22 8:17 / /media/ann/My\\040Disk rw,nosuid shared:30 master:2 - vfat /dev/sdb1 rw\n"
         "41 22 8:17 /photos /mnt/back\\134slash rw - vfat /dev/sdb1 rw\n"
         "42 22 0:45 /home /media/ann/pool rw - btrfs /dev/sdc1 rw,subvolid=257,subvol=/home\n"
         "43 22 0:50 / /mnt/share rw - nfs4 server:/export rw,vers=4.2\n";
  struct Want {
    std::string target, root, type, source, subvol;
    uint64_t devno;
    bool pseudo, network;
  };
  // Octal 040 is 32, a blank, and octal 134 is 92, a backslash. The doubled backslashes in the
  // strings are C++ spelling for one. 8:17 in the table becomes makedev(8, 17), and subvol is
  // filled from the subvol= option of the btrfs line.
  const std::vector<Want> want = {
      {"/", "/", "ext4", "/dev/sda2", "", makedev(8, 2), false, false},
      {"/proc", "/", "proc", "proc", "", makedev(0, 21), true, false},
      {"/media/ann/My Disk", "/", "vfat", "/dev/sdb1", "", makedev(8, 17), false, false},
      {"/mnt/back\\slash", "/photos", "vfat", "/dev/sdb1", "", makedev(8, 17), false, false},
      {"/media/ann/pool", "/home", "btrfs", "/dev/sdc1", "/home", makedev(0, 45), false, false},
      {"/mnt/share", "/", "nfs4", "server:/export", "", makedev(0, 50), false, true},
  };
  std::vector<Mount> got = readMountTable(file);
  // Stops the test when the counts differ, since the loop indexes both lists by the same number.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(want[i].target);
    EXPECT_EQ(got[i].target, want[i].target);
    EXPECT_EQ(got[i].root, want[i].root);
    EXPECT_EQ(got[i].type, want[i].type);
    EXPECT_EQ(got[i].source, want[i].source);
    EXPECT_EQ(got[i].subvol, want[i].subvol);
    EXPECT_EQ(got[i].devno, want[i].devno);
    EXPECT_EQ(got[i].pseudo, want[i].pseudo);
    EXPECT_EQ(got[i].network, want[i].network);
  }
}

// A table that cannot be opened gives an empty list, so the caller sees no separate error.
TEST(MountTableTest, NoTableNoMounts) {
  TempDir t;
  EXPECT_TRUE(readMountTable(t.path() + "/missing").empty());
}

// The running system's table has its root folder.
TEST(MountTableTest, ReadsThisSystemsTable) {
  std::vector<Mount> mounts = readMountTable();
  EXPECT_TRUE(
      std::any_of(mounts.begin(), mounts.end(), [](const Mount& m) { return m.target == "/"; }));
}

}  // namespace
}  // namespace kelvo::base
