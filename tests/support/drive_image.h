#pragma once

#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/tempdir.h"

namespace kelvo::test {

// A drive for a test: a file system image on a loop device (or a tmpfs), mounted in a fresh
// folder and taken away again afterwards. Needs root; `skipReason` says why there is none.
// This machine's kernel mounts neither vfat nor exfat, so exFAT comes through FUSE.
class DriveImage {
 public:
  enum class Kind { Ext4, Exfat, Tmpfs };

  // Mounted in a fresh folder, or at `where` when given (a folder that exists). With `owner`, the
  // drive's top folder belongs to that user (an exFAT drive's every entry, as its mount says).
  // `tmpfsOptions` are added to a tmpfs's mount options (nr_inodes=N, say).
  explicit DriveImage(Kind kind, int sizeMiB = 32, const std::string& label = "",
                      const std::string& where = "", uid_t owner = static_cast<uid_t>(-1),
                      const std::string& tmpfsOptions = "")
      : kind_(kind), owner_(owner) {
    if (::geteuid() != 0) {
      skipReason = "mounting a drive needs root";
      return;
    }
    mount_ = where.empty() ? dir_.dir("mnt") : where;
    if (kind == Kind::Tmpfs) {
      std::string opts = "size=" + std::to_string(sizeMiB) + "m";
      if (!tmpfsOptions.empty()) opts += "," + tmpfsOptions;
      if (::mount("tmpfs", mount_.c_str(), "tmpfs", 0, opts.c_str()) != 0) {
        skipReason = "no tmpfs here";
      } else {
        mounted_ = true;
        giveToOwner();
      }
      return;
    }
    std::string image = dir_ / "drive.img";
    if (!run("truncate -s " + std::to_string(sizeMiB) + "M " + image)) return;
    std::string mkfs = kind == Kind::Ext4 ? "mkfs.ext4 -q -F" : "mkfs.exfat";
    if (!label.empty()) mkfs += " -L " + label;
    if (!run(mkfs + " " + image)) return;
    device = output("losetup -f --show " + image);
    if (device.empty()) {
      skipReason = "no free loop device";
      return;
    }
    mountAt();
  }
  ~DriveImage() {
    if (mounted_) run("umount " + mount_);
    if (!device.empty()) run("losetup -d " + device);
  }
  DriveImage(const DriveImage&) = delete;
  DriveImage& operator=(const DriveImage&) = delete;

  const std::string& path() const { return mount_; }
  std::string operator/(const std::string& rel) const { return mount_ + "/" + rel; }
  // Unmounts it now, as a user pulling the drive would.
  void unmount() {
    if (mounted_ && run("umount " + mount_)) mounted_ = false;
  }
  // Mounts it again, at `where` (a folder that exists) or where it was; false when that fails.
  bool mountAt(const std::string& where = "") {
    if (mounted_ || device.empty()) return false;
    if (!where.empty()) mount_ = where;
    std::string fuse = "mount.exfat-fuse ";
    if (owner_ != static_cast<uid_t>(-1)) {
      std::string id = std::to_string(owner_);
      fuse += "-o allow_other,uid=" + id + ",gid=" + id + " ";
    }
    std::string cmd = kind_ == Kind::Ext4 ? "mount " + device + " " + mount_
                                          : fuse + device + " " + mount_;
    mounted_ = run(cmd);
    if (mounted_) giveToOwner();
    return mounted_;
  }
  // The file system's UUID as blkid reads it.
  std::string uuid() { return output("blkid -p -s UUID -o value " + device); }

  std::string skipReason;
  std::string device;

 private:
  bool run(const std::string& cmd) {
    if (std::system((cmd + " >/dev/null 2>&1").c_str()) == 0) return true;
    if (skipReason.empty()) skipReason = "failed (tool missing?): " + cmd;
    return false;
  }
  std::string output(const std::string& cmd) {
    std::string out;
    if (FILE* p = ::popen((cmd + " 2>/dev/null").c_str(), "r")) {
      char buf[256];
      while (std::fgets(buf, sizeof buf, p)) out += buf;
      ::pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
  }

  void giveToOwner() {
    if (owner_ == static_cast<uid_t>(-1)) return;
    ::chown(mount_.c_str(), owner_, owner_);
    ::chmod(dir_.path().c_str(), 0755);  // a fresh folder's own mount point: reachable for them
  }

  Kind kind_;
  uid_t owner_;
  TempDir dir_;
  std::string mount_;
  bool mounted_ = false;
};

}  // namespace kelvo::test
