#include "base/remove.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "base/path.h"

namespace kelvo::base {
namespace {

std::vector<std::string> listNames(int fd) {
  std::vector<std::string> names;
  DIR* d = ::fdopendir(fd);
  if (!d) {
    ::close(fd);
    return names;
  }
  while (dirent* de = ::readdir(d)) {
    std::string n = de->d_name;
    if (n != "." && n != "..") names.push_back(std::move(n));
  }
  ::closedir(d);
  return names;
}

void keepFirst(Error& first, Error e) {
  if (!first && e) first = std::move(e);
}

}  // namespace

Error removeAllAt(int dirFd, const std::string& name, const std::string& shown) {
  struct stat st {};
  if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? Error() : errnoError("lstat", shown, errno);
  }
  if (!S_ISDIR(st.st_mode)) {
    if (::unlinkat(dirFd, name.c_str(), 0) == 0 || errno == ENOENT) return {};
    return errnoError("unlinkat", shown, errno);
  }
  int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return {};
    return errnoError("openat", shown, errno);
  }
  int listFd = ::dup(fd);
  Error first;
  if (listFd < 0)
    keepFirst(first, errnoError("dup", shown, errno));
  else {
    for (const std::string& child : listNames(listFd)) {
      keepFirst(first, removeAllAt(fd, child, shown + "/" + child));
    }
  }
  ::close(fd);
  if (::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
    keepFirst(first, errnoError("unlinkat", shown, errno));
  }
  return first;
}

Error removeAll(const std::string& p) {
  std::string cleaned = path::clean(p);
  std::string name = path::base(cleaned);
  if (name == "/" || name == "." || name == "..") {
    return Error::make("removeAll " + p + ": invalid argument", EINVAL);
  }
  std::string dir = path::parent(cleaned);
  int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return errno == ENOENT ? Error() : errnoError("open", dir, errno);
  Error err = removeAllAt(dirFd, name, cleaned);
  ::close(dirFd);
  return err;
}

}  // namespace kelvo::base
