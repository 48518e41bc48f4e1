#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kelvo::drives {

// One mounted volume that can take a backup.
struct Drive {
  std::string Name;  // the file system's label, else the mount point's folder name
  std::string Path;
  uint64_t Total = 0;      // capacity in bytes
  uint64_t Free = 0;       // bytes available to an ordinary user
  std::string Label = "";  // the file system's own name; "" when it has none
  std::string Type = "";   // the file system's type as the system names it ("ext4", "exfat", "nfs")
  std::string UUID = "";   // the file system's UUID, read from the device; "" when none is known
  std::string Device = "";  // what is mounted: "/dev/sdb1", "server:/export"
};

// The mounted external volumes, in the platform's order. Never fails: failures shorten the list.
std::vector<Drive> List();

// Tests put a list of their own in place of the system's (one that returns nothing: no drive at
// all), so that they never read the real mount table, /media, /run/media or /mnt; the mount
// watch then says nothing either. An empty function gives the system's back.
void SetListForTests(std::function<std::vector<Drive>()> list);
// Tests that mount a drive of their own find drives only in `folders`, folders of their own, and
// never in the system's mount folders; an empty list gives the system's back.
void SetMountFoldersForTests(std::vector<std::string> folders);

// The drive that holds `path` (the one whose mount point is the longest leading part of it), or
// nullptr. Lexical: `path` need not exist yet.
const Drive* Holding(const std::vector<Drive>& drives, const std::string& path);

// True when `path` lies below one of the folders where the system mounts drives (/media/$USER,
// /mnt, /Volumes, …): with no drive mounted there, writing to it would write to the system disk.
bool InMountFolders(const std::string& path);

// The type as users know it: "exFAT", "NTFS", "ext4", "NFS".
std::string TypeName(const std::string& type);

// What a file system of `type` (as Drive::Type names it) cannot hold of a home folder's entries,
// which a backup onto it keeps in its own record instead and gives back on restore.
struct Unkept {
  bool modes = false;  // permission bits and owners
  bool links = false;
  bool names = false;  // some names (":" and the like, "Dir" beside "dir")
  bool any() const { return modes || links || names; }
};
Unkept UnkeptBy(const std::string& type);

// Tells when mounts come and go. Where the platform can (Linux: libmount's monitor of the mount
// table), fd() becomes readable on a change; elsewhere it is -1 and the caller compares List()
// from time to time.
class MountWatch {
 public:
  MountWatch();
  ~MountWatch();
  MountWatch(const MountWatch&) = delete;
  MountWatch& operator=(const MountWatch&) = delete;

  int fd() const;
  // Takes in what fd() signalled; true when a mount changed.
  bool drain();

 private:
  struct State;
  State* state_;
};

}  // namespace kelvo::drives
