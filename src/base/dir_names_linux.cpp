#include <dirent.h>

#include <cerrno>

#include "base/dir_names.h"

namespace kelvo::base {

// Straight from the kernel into one buffer: a directory stream would cost a duplicate handle and
// two more calls per folder, which adds up over the tens of thousands of folders of a home.
std::expected<std::vector<DirName>, int> readDirNames(int fd) {
  alignas(dirent64) char buf[32768];
  std::vector<DirName> names;
  for (;;) {
    ssize_t n = ::getdents64(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(errno);
    if (n == 0) return names;
    for (ssize_t off = 0; off < n;) {
      const auto* de = reinterpret_cast<const dirent64*>(buf + off);
      off += de->d_reclen;
      const char* s = de->d_name;
      if (s[0] == '.' && (s[1] == 0 || (s[1] == '.' && s[2] == 0))) continue;
      names.push_back({s, de->d_type});
    }
  }
}

}  // namespace kelvo::base
