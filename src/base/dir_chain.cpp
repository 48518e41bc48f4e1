#include "base/dir_chain.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace kelvo::base {

DirChain::~DirChain() {
  closeAll();
}

void DirChain::closeAll() {
  for (Level& l : levels_) {
    if (l.fd >= 0) ::close(l.fd);
  }
  levels_.clear();
  open_ = 0;
}

void DirChain::reset(int rootFd) {
  closeAll();
  levels_.push_back({"", rootFd});
  open_ = 1;
}

int DirChain::push(const std::string& name) {
  int parent = fd();
  if (parent < 0) return errno;
  int child = openDirBeneath(parent, name, mounts_);
  if (child < 0) return errno;
  levels_.push_back({name, child});
  if (++open_ > kHeld) closeShallowest();
  return 0;
}

void DirChain::popTo(size_t depth) {
  while (levels_.size() > depth + 1) {
    if (levels_.back().fd >= 0) {
      ::close(levels_.back().fd);
      --open_;
    }
    levels_.pop_back();
  }
}

void DirChain::closeShallowest() {
  for (size_t i = 1; i + 1 < levels_.size(); ++i) {
    if (levels_[i].fd >= 0) {
      ::close(levels_[i].fd);
      levels_[i].fd = -1;
      --open_;
      return;
    }
  }
}

int DirChain::fdAt(size_t level) {
  if (level >= levels_.size()) {
    errno = EINVAL;
    return -1;
  }
  if (levels_[level].fd >= 0) return levels_[level].fd;
  size_t from = level;
  while (levels_[from].fd < 0) --from;  // the root is always open
  // Reopen downwards; the levels just passed stay open, so that going back up costs nothing.
  for (size_t i = from + 1; i <= level; ++i) {
    int fd = openDirBeneath(levels_[i - 1].fd, levels_[i].name, mounts_);
    if (fd < 0) return -1;
    levels_[i].fd = fd;
    if (++open_ > kHeld) closeShallowest();
  }
  return levels_[level].fd;
}

}  // namespace kelvo::base
