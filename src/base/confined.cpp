/*
 * Walks down from an open folder one name at a time, opening each relative to its parent, so no
 * path is handed to the system whole. openCheckedPath leaves all but the last name to descend,
 * whose steps go through the platform layer's openDirBeneath; openCheckedChild is the single
 * checked open. Failures travel as errno, or in the Descent that descend returns.
 */
#include "base/confined.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "base/confined_internal.h"
#include "base/fd.h"
#include "base/path.h"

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
    // Whole elements are compared, so "a/..b" passes while "a/../b" is refused.
    if (el == "..") return false;
    start = end + 1;
  }
  return true;
}

bool isAtOrBelow(std::string_view p, std::string_view dir) {
  if (p == dir) return true;
  if (dir == "/") return p.starts_with('/');
  // The slash test keeps "/mnt/ab" from counting as below "/mnt/a".
  return p.size() > dir.size() && p.starts_with(dir) && p[dir.size()] == '/';
}

int openCheckedChild(int dirFd, const std::string& name, int flags) {
  auto parent = mountOf(dirFd);
  if (!parent) {
    errno = parent.error();
    return -1;
  }
  Fd fd(::openat(dirFd, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return -1;
  auto child = mountOf(fd.get());
  // The mount is read from the opened descriptor, not the name, so the entry checked is the entry
  // returned.
  if (!child || *child != *parent) {
    errno = child ? EXDEV : child.error();
    return -1;
  }
  return fd.release();
}

int openCheckedPath(int rootFd, std::string_view rel, int flags) {
  std::vector<std::string> elements = path::relElements(rel);
  if (elements.empty()) return ::openat(rootFd, ".", flags | O_CLOEXEC);
  // Only the names before the last must be folders; the last is opened with the caller's flags and
  // may be a file.
  Descent dir = descend(rootFd, std::span(elements).first(elements.size() - 1));
  if (!dir.fd) {
    errno = dir.err;
    return -1;
  }
  return openCheckedChild(dir.fd.get(), elements.back(), flags);
}

namespace {

// One step of a way down: the folder `name` of `dirFd`.
Descent openStep(int dirFd, const std::string& name) {
  Descent step;
  step.fd.reset(openDirBeneath(dirFd, name, Mounts::Stay));
  if (!step.fd) step.err = errno;
  return step;
}

// The same, the folder made first where it is not there (one that appears meanwhile is taken
// as found).
Descent openOrMakeStep(int dirFd, const std::string& name, mode_t mode, bool& made) {
  Descent step = openStep(dirFd, name);
  if (step.fd || step.err != ENOENT) return step;
  made = ::mkdirat(dirFd, name.c_str(), mode) == 0;
  if (!made && errno != EEXIST) {
    step.op = Op::MakeFolder;
    step.err = errno;
    return step;
  }
  // Opened by the same checked step even when just made, so a link that took the name meanwhile is
  // refused.
  return openStep(dirFd, name);
}

}  // namespace

Descent descend(int fromFd, std::span<const std::string> names,
                const std::optional<MakeMissing>& make) {
  Descent way;
  // A duplicate, since each step replaces way.fd and the caller's descriptor must stay open.
  way.fd.reset(::fcntl(fromFd, F_DUPFD_CLOEXEC, 0));
  if (!way.fd) {
    way.err = errno;
    return way;
  }
  for (; way.depth < names.size(); ++way.depth) {
    const std::string& name = names[way.depth];
    bool made = false;
    Descent step =
        make ? openOrMakeStep(way.fd.get(), name, make->mode, made) : openStep(way.fd.get(), name);
    if (!step.fd) {
      way.fd.reset();
      way.op = step.op;
      way.err = step.err;
      return way;
    }
    way.fd = std::move(step.fd);
    // The depth is still the index of this name: with "a" there and "b" made in "a/b", the hook
    // gets 2.
    if (made && make->made) make->made(way.depth + 1);
  }
  return way;
}

int openFolderStepwise(const std::string& path) {
  Fd fd(::open(path.starts_with('/') ? "/" : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  for (size_t start = 0; fd && start < path.size();) {
    size_t end = std::min(path.find('/', start), path.size());
    std::string el = path.substr(start, end - start);
    start = end + 1;
    if (el.empty() || el == ".") continue;
    // openDirBeneath refuses "..", so that element is opened directly.
    fd.reset(el == ".." ? ::openat(fd.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                        : openDirBeneath(fd.get(), el, Mounts::Cross));
  }
  return fd.release();
}

bool isMountRoot(int fd) {
  Fd up(::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!up) return false;
  struct stat a {
  }, b{};
  auto self = mountOf(fd), parent = mountOf(up.get());
  // The parent of "/" is "/" itself, so there the mounts are equal and only device and inode give
  // it away.
  bool top = ::fstat(fd, &a) == 0 && ::fstat(up.get(), &b) == 0 && a.st_dev == b.st_dev &&
             a.st_ino == b.st_ino;
  return top || (self && parent && *self != *parent);
}

}  // namespace kelvo::base
