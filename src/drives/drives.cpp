/*
 * Answers questions about mounted drives: which there are, which one holds a path, and what a file
 * system type is called or cannot keep. List takes a test's list first, then scans the test
 * folders if any are set, else the system's mount folders. Holding works on the list its caller
 * passes in and compares path text only, without touching the disk. InMountFolders asks
 * mountFolders() directly, whatever the tests have set.
 */
#include "drives/drives.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <map>

#include "base/path.h"
#include "drives/drives_internal.h"

namespace kelvo::drives {

// 0 stands for a failed stat, so two unreadable paths compare equal: check for 0 before comparing.
uint64_t deviceID(const std::string& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return 0;
  return static_cast<uint64_t>(st.st_dev);
}

std::optional<Drive> statfsDrive(const std::string& p) {
  struct statvfs fs {};
  if (::statvfs(p.c_str(), &fs) != 0) return std::nullopt;
  // statvfs counts f_blocks and f_bavail in units of f_frsize, not of f_bsize.
  uint64_t block = static_cast<uint32_t>(fs.f_frsize);
  Drive d;
  d.Name = base::path::base(p);
  d.Path = p;
  d.Total = static_cast<uint64_t>(fs.f_blocks) * block;
  d.Free = static_cast<uint64_t>(fs.f_bavail) * block;
  return d;
}

namespace {

std::function<std::vector<Drive>()>& testList() {
  static std::function<std::vector<Drive>()> list;
  return list;
}

std::vector<std::string>& testFolders() {
  static std::vector<std::string> folders;
  return folders;
}

}  // namespace

void SetListForTests(std::function<std::vector<Drive>()> list) {
  testList() = std::move(list);
}

void SetMountFoldersForTests(std::vector<std::string> folders) {
  testFolders() = std::move(folders);
}

bool listedForTests() {
  return static_cast<bool>(testList());
}

std::vector<Drive> List() {
  if (listedForTests()) return testList()();
  return listUnder(testFolders().empty() ? mountFolders() : testFolders());
}

// The result points into `drives`, so it is valid only while that vector lives unchanged.
const Drive* Holding(const std::vector<Drive>& drives, const std::string& path) {
  std::string p = base::path::clean(path);
  const Drive* best = nullptr;
  size_t bestLen = 0;
  for (const Drive& d : drives) {
    std::string top = base::path::clean(d.Path);
    bool holds = p == top || base::path::isInside(p, top);
    // With /mnt and /mnt/usb mounted, /mnt/usb/a matches both and the longer top wins; on equal
    // lengths the earlier drive stays.
    if (holds && (!best || top.size() > bestLen)) best = &d, bestLen = top.size();
  }
  return best;
}

bool InMountFolders(const std::string& path) {
  std::string p = base::path::clean(path);
  for (const std::string& folder : mountFolders()) {
    if (base::path::isInside(p, folder)) return true;
  }
  return false;
}

std::string TypeName(const std::string& type) {
  static const std::map<std::string, std::string> names{
      {"exfat", "exFAT"}, {"vfat", "FAT32"},   {"msdos", "FAT"},       {"ntfs", "NTFS"},
      {"ntfs3", "NTFS"},  {"ntfs-3g", "NTFS"}, {"hfsplus", "HFS+"},    {"hfs", "HFS+"},
      {"apfs", "APFS"},   {"btrfs", "Btrfs"},  {"xfs", "XFS"},         {"f2fs", "F2FS"},
      {"nfs", "NFS"},     {"nfs4", "NFS"},     {"cifs", "SMB"},        {"smb3", "SMB"},
      {"smbfs", "SMB"},   {"udf", "UDF"},      {"iso9660", "ISO 9660"}};
  // "fuse.ntfs-3g" is looked up as "ntfs-3g" and gives "NTFS"; a type not in the table, such as
  // "ext4", comes back without any "fuse." prefix.
  std::string t = type.starts_with("fuse.") ? type.substr(5) : type;
  auto it = names.find(t);
  return it == names.end() ? t : it->second;
}

Unkept UnkeptBy(const std::string& type) {
  std::string t = type.starts_with("fuse.") ? type.substr(5) : type;
  if (t == "exfat" || t == "vfat" || t == "msdos" || t == "fusefat") return {true, true, true};
  // Windows' shares refuse the same names as its disks, and make no links for a Unix client.
  if (t == "cifs" || t == "smb3" || t == "smbfs") return {true, true, true};
  // The braces fill modes, links and names in that order: here only modes are lost.
  if (t == "ntfs" || t == "ntfs3" || t == "ntfs-3g") return {true, false, false};
  return {};
}

}  // namespace kelvo::drives
