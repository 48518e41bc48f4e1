#include "base/confined.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "base/confined_internal.h"

namespace kelvo::base {

bool isOneElement(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

bool isBeneathPath(std::string_view rel) {
  if (rel.empty() || rel == ".") return true;
  if (rel.front() == '/') return false;
  size_t start = 0;
  while (start <= rel.size()) {
    size_t end = rel.find('/', start);
    if (end == std::string_view::npos) end = rel.size();
    std::string_view el = rel.substr(start, end - start);
    if (el == "..") return false;
    start = end + 1;
  }
  return true;
}

bool isAtOrBelow(std::string_view p, std::string_view dir) {
  if (p == dir) return true;
  if (dir == "/") return p.starts_with('/');
  return p.size() > dir.size() && p.starts_with(dir) && p[dir.size()] == '/';
}

int openCheckedChild(int dirFd, const std::string& name, int flags) {
  auto parent = mountOf(dirFd);
  if (!parent) {
    errno = parent.error();
    return -1;
  }
  int fd = ::openat(dirFd, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  auto child = mountOf(fd);
  if (!child || *child != *parent) {
    ::close(fd);
    errno = child ? EXDEV : child.error();
    return -1;
  }
  return fd;
}

int openCheckedPath(int rootFd, std::string_view rel, int flags) {
  // Repeated separators and "." elements are spelling only.
  std::vector<std::string> elements;
  for (size_t start = 0; start <= rel.size();) {
    size_t end = std::min(rel.find('/', start), rel.size());
    std::string_view el = rel.substr(start, end - start);
    if (!el.empty() && el != ".") elements.emplace_back(el);
    start = end + 1;
  }
  int fd = ::dup(rootFd);
  for (size_t i = 0; fd >= 0 && i + 1 < elements.size(); ++i) {
    int next = openDirBeneath(fd, elements[i], Mounts::Stay);
    int e = errno;
    ::close(fd);
    fd = next;
    errno = e;
  }
  if (fd < 0) return -1;
  int out = elements.empty() ? ::openat(fd, ".", flags | O_CLOEXEC)
                             : openCheckedChild(fd, elements.back(), flags);
  int e = errno;
  ::close(fd);
  errno = e;
  return out;
}

int openFolderStepwise(const std::string& path) {
  int fd = ::open(path.starts_with('/') ? "/" : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (size_t start = 0; fd >= 0 && start < path.size();) {
    size_t end = std::min(path.find('/', start), path.size());
    std::string el = path.substr(start, end - start);
    start = end + 1;
    if (el.empty() || el == ".") continue;
    int next = el == ".." ? ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                          : openDirBeneath(fd, el, Mounts::Cross);
    int e = errno;
    ::close(fd);
    fd = next;
    errno = e;
  }
  return fd;
}

bool isMountRoot(int fd) {
  int up = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (up < 0) return false;
  struct stat a {
  }, b{};
  auto self = mountOf(fd), parent = mountOf(up);
  bool top =
      ::fstat(fd, &a) == 0 && ::fstat(up, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
  ::close(up);
  return top || (self && parent && *self != *parent);
}

std::string mountBoundaryText(const std::string& shown, const char* notDone) {
  return shown + " 是另一个挂载点，" + notDone;
}

}  // namespace kelvo::base
