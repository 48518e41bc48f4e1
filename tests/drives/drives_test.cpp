/*
 * Checks the parts of drive handling that need no real drive: what is not listed, which drive
 * holds a path, how types are named and what each file system cannot keep. Most tests pass in
 * their own data; one replaces the process-wide list and has to put it back.
 */
#include "drives/drives.h"

#include <gtest/gtest.h>

#include "drives/drives_internal.h"
#include "support/tempdir.h"

namespace kelvo::drives {
namespace {

using test::TempDir;

TEST(DrivesTest, PlainFoldersLinksAndFilesAreNotOffered) {
  TempDir media;
  media.dir("plain");
  media.file("file");
  // The link leads out of the folder, usually to a mounted tmpfs, and must not be offered for
  // that.
  media.link("to-shm", "/dev/shm");
  EXPECT_TRUE(listUnder({media.path(), "/nonexistent/kelvo"}).empty());
}

TEST(DrivesTest, DeviceAndStatfsOfMissingPaths) {
  EXPECT_EQ(deviceID("/nonexistent/kelvo"), 0u);
  EXPECT_FALSE(statfsDrive("/nonexistent/kelvo").has_value());
  auto root = statfsDrive("/");
  ASSERT_TRUE(root.has_value());
  EXPECT_EQ(root->Name, "/");
  EXPECT_GT(root->Total, 0u);
}

TEST(DrivesTest, TheDriveHoldingAPathIsTheDeepestMountPoint) {
  std::vector<Drive> list{{"A", "/media/u/A"}, {"Inner", "/media/u/A/inner"}, {"B", "/media/u/B"}};
  std::pair<const char*, const char*> cases[] = {
      // path, the drive's name ("-": none)
      {"/media/u/A", "A"},
      {"/media/u/A/", "A"},
      {"/media/u/A/kelvo/x", "A"},
      {"/media/u/A/inner/y", "Inner"},
      {"/media/u/AB", "-"},
      {"/media/u/B/../A/z", "A"},
      {"/home/u", "-"},
      {"relative/A", "-"},
  };
  // Names are compared whole, so /media/u/AB is not inside A. Dots are resolved first:
  // /media/u/B/../A/z is in A. Of two drives that match, the deeper one wins.
  for (auto [path, want] : cases) {
    const Drive* d = Holding(list, path);
    EXPECT_EQ(d ? d->Name : "-", want) << path;
  }
}

// Tests put their own drive list in place of the system's, and take it away again.
TEST(DrivesTest, ATestsOwnListStandsInForTheSystems) {
  SetListForTests([] { return std::vector<Drive>{{"Fake", "/nowhere/Fake", 10, 5}}; });
  std::vector<Drive> list = List();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].Path, "/nowhere/Fake");
  EXPECT_EQ(MountWatch().fd(), -1);  // no word of the real mounts either
  // An empty function brings the system's list back; without it later tests would go on seeing the
  // fake drive.
  SetListForTests({});
  for (const Drive& d : List()) EXPECT_NE(d.Path, "/nowhere/Fake");
}

TEST(DrivesTest, TypesAsUsersKnowThem) {
  std::pair<const char*, const char*> cases[] = {
      {"exfat", "exFAT"}, {"vfat", "FAT32"}, {"ntfs3", "NTFS"},
      {"ext4", "ext4"},   {"nfs4", "NFS"},   {"fuse.sshfs", "sshfs"},
      {"cifs", "SMB"},    {"apfs", "APFS"},  {"", ""}};
  for (auto [type, want] : cases) EXPECT_EQ(TypeName(type), want) << type;
}

// The drives people carry between computers lose what a backup must keep in its record.
TEST(DrivesTest, WhatEachFileSystemCannotHold) {
  struct Case {
    const char* type;
    // True means that the property is lost: ntfs3 drops the modes but keeps links and names.
    bool modes, links, names;
  };
  const Case cases[] = {{"exfat", true, true, true},      {"fuse.fusefat", true, true, true},
                        {"ntfs3", true, false, false},    {"cifs", true, true, true},
                        {"ext4", false, false, false},    {"fuse.sshfs", false, false, false},
                        {"apfs", false, false, false}};
  for (const Case& c : cases) {
    Unkept u = UnkeptBy(c.type);
    EXPECT_EQ(u.modes, c.modes) << c.type;
    EXPECT_EQ(u.links, c.links) << c.type;
    EXPECT_EQ(u.names, c.names) << c.type;
  }
}

}  // namespace
}  // namespace kelvo::drives
