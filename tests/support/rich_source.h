#pragma once

// A small source folder holding what a backup must give back exactly and what drives lose most
// often: a private folder and file, a script, entries of two other owners, a link, a name with
// `:` and two names that differ only by case, an extended attribute, and old times to the
// nanosecond.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kelvo::test {

// 2001-02-03 04:05:06.123456789 UTC: old, and with every digit of its nanoseconds.
inline constexpr int64_t kOldTime = 981173106;
inline constexpr long kOldNsec = 123456789;

inline void setTimeOf(const std::string& p, int64_t sec, long nsec) {
  struct timespec ts[2] = {{sec, nsec}, {sec, nsec}};
  ::utimensat(AT_FDCWD, p.c_str(), ts, AT_SYMLINK_NOFOLLOW);
}

struct RichSource {
  std::string root;
  // Entries some drives cannot name: with `:`, the same but for case, with a byte that is no
  // UTF-8 (a name from an old Linux system), or beyond ASCII.
  std::vector<std::string> oddNames = {"a:b.txt", "Dir", "dir", "latin1-\xe9.txt",
                                       "\xe6\x96\x87\xe6\xa1\xa3.txt"};
  bool owners = false;  // entries belong to uid 1000 and 1001 (made as root only)
  bool xattrs = false;  // the attribute could be set where the source lies
};

// Fills the folder `root` (made when missing). Every entry gets its own old time, a folder's
// after what it holds.
inline RichSource makeRichSource(const std::string& root) {
  RichSource s;
  s.root = root;
  std::filesystem::create_directories(root);
  struct Item {
    const char* rel;
    const char* content;  // nullptr: a folder
    mode_t mode;
  };
  static const Item items[] = {
      {"notes", nullptr, 0755},
      {"notes/a.txt", "first notes\n", 0644},
      {"notes/b.txt", "second notes\n", 0644},
      {"Private", nullptr, 0700},
      {"Private/key", "-----BEGIN KEY-----\nsecret\n", 0600},
      {"run.sh", "#!/bin/sh\necho hello\n", 0755},
      {"shared", nullptr, 0755},
      {"shared/by1000.txt", "one thousand\n", 0644},
      {"shared/by1001.txt", "one thousand and one\n", 0640},
      {"a:b.txt", "a colon in the name\n", 0644},
      {"latin1-\xe9.txt", "a name from an old system\n", 0644},
      {"\xe6\x96\x87\xe6\xa1\xa3.txt", "a Chinese name\n", 0644},
      {"Dir", nullptr, 0755},
      {"Dir/upper.txt", "upper\n", 0644},
      {"dir", nullptr, 0750},
      {"dir/lower.txt", "lower\n", 0644},
      {"tagged.txt", "tagged\n", 0644},
  };
  for (const Item& it : items) {
    std::string p = root + "/" + it.rel;
    if (it.content) {
      std::ofstream(p, std::ios::binary) << it.content;
    } else {
      ::mkdir(p.c_str(), 0700);
    }
    ::chmod(p.c_str(), it.mode);
  }
  ::symlink("notes/a.txt", (root + "/latest").c_str());
  const char tag[] = "blue";
  s.xattrs =
      ::lsetxattr((root + "/tagged.txt").c_str(), "user.kelvo.tag", tag, sizeof tag - 1, 0) == 0;
  if (::geteuid() == 0) {
    s.owners = true;
    for (const char* rel : {"shared", "shared/by1000.txt"}) {
      ::lchown((root + "/" + rel).c_str(), 1000, 1000);
    }
    for (const char* rel : {"shared/by1001.txt", "latest"}) {
      ::lchown((root + "/" + rel).c_str(), 1001, 1001);
    }
  }
  // Files and the link first, then the folders from the deepest up: a folder's time is the last
  // thing that changes in it.
  int64_t at = kOldTime;
  for (const Item& it : items) {
    if (it.content) setTimeOf(root + "/" + it.rel, at++, kOldNsec);
  }
  setTimeOf(root + "/latest", at++, kOldNsec);
  for (const Item& it : items) {
    if (!it.content) setTimeOf(root + "/" + it.rel, at++, kOldNsec);
  }
  setTimeOf(root, at, kOldNsec);
  return s;
}

}  // namespace kelvo::test
