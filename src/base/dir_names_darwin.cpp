#include <dirent.h>
#include <unistd.h>

#include <cerrno>

#include "base/dir_names.h"
#include "base/fd.h"

namespace kelvo::base {

std::expected<std::vector<DirName>, int> readDirNames(int fd) {
  // The stream closes its handle, so it gets a duplicate (which shares the position).
  Fd listFd(::dup(fd));
  if (!listFd) return std::unexpected(errno);
  DIR* d = ::fdopendir(listFd.get());
  if (!d) return std::unexpected(errno);
  listFd.release();  // the stream's now
  std::vector<DirName> names;
  errno = 0;
  while (dirent* de = ::readdir(d)) {
    const char* s = de->d_name;
    if (s[0] == '.' && (s[1] == 0 || (s[1] == '.' && s[2] == 0))) continue;
    names.push_back({s, de->d_type});
  }
  int e = errno;
  ::closedir(d);
  if (e != 0) return std::unexpected(e);
  return names;
}

}  // namespace kelvo::base
