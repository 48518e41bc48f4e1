/*
 * Checks drive listing and the mount watch on Linux against real mounts. Drive images and other
 * mounts are put into a temporary media folder, and listUnder() is asked what it finds there.
 * Mounting needs root, so those tests skip themselves for other users, and also when an image
 * cannot be set up.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/mount.h>
#include <unistd.h>

#include "drives/drives_internal.h"
#include "support/drive_image.h"

namespace kelvo::drives {
namespace {

using test::DriveImage;
using test::TempDir;

TEST(LinuxDrivesTest, TheUsersMediaFoldersComeFirst) {
  ::setenv("USER", "someone", 1);
  // The two folders of the user are built from USER, hence the fixed value above.
  EXPECT_EQ(mountFolders(),
            (std::vector<std::string>{"/media/someone", "/run/media/someone", "/media", "/mnt"}));
  EXPECT_TRUE(systemVolumes().empty());
}

// Mounts a tmpfs, or binds a folder, at `where`; unmounts it at the end.
struct ScopedMount {
  std::string where;
  bool ok;
  ScopedMount(const char* source, const std::string& at, const char* type, unsigned long flags)
      : where(at), ok(::mount(source, at.c_str(), type, flags, nullptr) == 0) {}
  // Only a mount that succeeded is undone. Objects go in reverse order, so a bind declared after
  // its drive is released before it.
  ~ScopedMount() {
    if (ok) ::umount(where.c_str());
  }
};

TEST(LinuxDrivesTest, DisksAreListedWithTheirNamesAndVirtualMountsAreNot) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting drive images needs root";
  TempDir media, elsewhere;
  DriveImage backup(DriveImage::Kind::Ext4, 32, "Backup", media.dir("sdb1"));
  if (!backup.skipReason.empty()) GTEST_SKIP() << backup.skipReason;
  DriveImage bare(DriveImage::Kind::Ext4, 32, "", media.dir("zdisk"));
  // This mount, the two binds and the plain folder below must all stay out of the list: of six
  // folders in `media`, two are drives. The second bind shows that a drive mounted twice is listed
  // once.
  ScopedMount tmp("tmpfs", media.dir("ram"), "tmpfs", 0);
  ScopedMount bound(elsewhere.dir("folder").c_str(), media.dir("bound"), nullptr, MS_BIND);
  ScopedMount again(backup.path().c_str(), media.dir("sdb1-again"), nullptr, MS_BIND);
  media.dir("plain");
  ASSERT_TRUE(tmp.ok && bound.ok && again.ok);

  std::vector<Drive> list = listUnder({media.path()});
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].Name, "Backup");
  EXPECT_EQ(list[0].Label, "Backup");
  EXPECT_EQ(list[0].Path, media / "sdb1");
  EXPECT_EQ(list[0].Type, "ext4");
  EXPECT_EQ(list[0].Device, backup.device);
  EXPECT_EQ(list[0].UUID, backup.uuid());
  EXPECT_EQ(list[0].UUID.size(), 36u);
  // The bound is loose because ext4 keeps part of the image for its own records.
  EXPECT_GT(list[0].Total, 20u << 20);
  EXPECT_EQ(list[1].Name, "zdisk");  // no label: the folder's name
  EXPECT_EQ(list[1].Label, "");
  EXPECT_NE(list[1].UUID, list[0].UUID);
}

TEST(LinuxDrivesTest, AnExfatDriveThroughFuseShowsItsOwnType) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting drive images needs root";
  TempDir media;
  DriveImage photos(DriveImage::Kind::Exfat, 32, "PHOTOS", media.dir("photos"));
  if (!photos.skipReason.empty()) GTEST_SKIP() << photos.skipReason;
  std::vector<Drive> list = listUnder({media.path()});
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].Name, "PHOTOS");
  EXPECT_EQ(list[0].Type, "exfat");
  EXPECT_EQ(TypeName(list[0].Type), "exFAT");
  EXPECT_EQ(list[0].UUID, photos.uuid());
  EXPECT_EQ(list[0].UUID.size(), 9u);  // XXXX-XXXX
}

bool readable(int fd, int ms) {
  // poll gives 1 for an event, 0 when the time is up and -1 on an error, so the last two both
  // count as not readable. With 0 ms it only looks.
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, ms) == 1;
}

TEST(LinuxDrivesTest, TheWatchSignalsAMountAndAnUnmount) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
  // The watch has to exist before the drive is mounted, or that change would go unseen.
  MountWatch watch;
  ASSERT_GE(watch.fd(), 0);
  EXPECT_FALSE(watch.drain());
  TempDir media;
  DriveImage drive(DriveImage::Kind::Ext4, 32, "Live", media.dir("live"));
  if (!drive.skipReason.empty()) GTEST_SKIP() << drive.skipReason;
  ASSERT_TRUE(readable(watch.fd(), 5000));
  EXPECT_TRUE(watch.drain());
  EXPECT_EQ(listUnder({media.path()}).size(), 1u);
  drive.unmount();
  ASSERT_TRUE(readable(watch.fd(), 5000));
  EXPECT_TRUE(watch.drain());
  // Draining must use up the signal; a descriptor that stayed readable would wake a waiting loop
  // again and again.
  EXPECT_FALSE(readable(watch.fd(), 0));
  EXPECT_TRUE(listUnder({media.path()}).empty());
}

}  // namespace
}  // namespace kelvo::drives
