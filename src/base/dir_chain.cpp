/*
 * Walks down a tree of folders through a vector of handles, index 0 being the root and the last
 * element the deepest level. push gets the deepest handle from fd, opens the child beneath it and
 * appends it, while fdAt reopens closed levels by name. open_ counts the handles now open, so
 * every step that opens or closes one adjusts it too.
 */
#include "base/dir_chain.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace kelvo::base {

DirChain::~DirChain() {
  closeAll();
}

void DirChain::closeAll() {
  levels_.clear();
  open_ = 0;
}

void DirChain::reset(Fd root) {
  closeAll();
  levels_.push_back({"", std::move(root)});
  open_ = 1;
}

int DirChain::push(const std::string& name) {
  int parent = fd();
  // An empty chain has depth 0, so fdAt(0) fails and this returns EINVAL until reset has run.
  if (parent < 0) return errno;
  int child = openDirBeneath(parent, name, mounts_);
  if (child < 0) return errno;
  push(name, Fd(child));
  return 0;
}

void DirChain::push(const std::string& name, Fd fd) {
  levels_.push_back({name, std::move(fd)});
  if (++open_ > kHeld) closeShallowest();
}

void DirChain::popTo(size_t depth) {
  while (levels_.size() > depth + 1) {
    if (levels_.back().fd) --open_;
    levels_.pop_back();
  }
}

void DirChain::closeShallowest() {
  // Skips the root, from which closed levels are reopened, and the deepest level: a 49th open
  // handle closes level 1 first.
  for (size_t i = 1; i + 1 < levels_.size(); ++i) {
    if (levels_[i].fd) {
      levels_[i].fd.reset();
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
  if (levels_[level].fd) return levels_[level].fd.get();
  size_t from = level;
  while (!levels_[from].fd) --from;  // the root is always open
  // Reopen downwards; the levels just passed stay open, so that going back up costs nothing.
  for (size_t i = from + 1; i <= level; ++i) {
    int fd = openDirBeneath(levels_[i - 1].fd.get(), levels_[i].name, mounts_);
    if (fd < 0) return -1;
    levels_[i].fd.reset(fd);
    if (++open_ > kHeld) closeShallowest();
  }
  return levels_[level].fd.get();
}

}  // namespace kelvo::base
