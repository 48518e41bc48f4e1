/*
 * Keeps a chain of open folders from the destination root down towards the entry asked for last.
 * parentOf() closes the levels that are not above the new entry, then opens or creates the missing
 * ones, each relative to the one before. The descriptor it returns still belongs to the chain:
 * callers must not close it, and a later call may.
 */
#include "backup/dst_tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "backup/internal.h"
#include "base/fs.h"

namespace kelvo::backup {

using base::Error;

DstTree::~DstTree() {
  popTo(0);
}

std::string DstTree::pathOf(std::string_view rel) const {
  return below(root_, rel);
}

void DstTree::popTo(size_t depth) {
  while (chain_.size() > depth) {
    ::close(chain_.back().fd);
    chain_.pop_back();
  }
}

bool DstTree::rootMissing() {
  if (!chain_.empty()) return false;
  // Asked once and remembered. Only ENOENT counts as missing; another failure gives false.
  if (rootMissing_ < 0) {
    struct stat st {};
    rootMissing_ = ::stat(root_.c_str(), &st) != 0 && errno == ENOENT;
  }
  return rootMissing_ == 1;
}

int DstTree::openRoot(mode_t mode, Error& err) {
  if (!chain_.empty()) return chain_.front().fd;
  if ((err = base::mkdirAll(root_, mode))) return -1;
  int fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    err = base::errnoError("open", root_, errno);
    return -1;
  }
  chain_.push_back({"", fd});
  return fd;
}

namespace {

// The '/' test keeps "a" from passing for a folder above "ab/c".
bool isAncestor(std::string_view dir, std::string_view rel) {
  return dir.empty() ||
         (rel.size() > dir.size() && rel.substr(0, dir.size()) == dir && rel[dir.size()] == '/');
}

}  // namespace

int DstTree::parentOf(std::string_view rel, mode_t mode, Error& err) {
  if (openRoot(mode, err) < 0) return -1;
  // With "a" and "a/b" open, "a/c/f" keeps the root and "a", closes "a/b" and opens "a/c".
  size_t keep = 1;
  while (keep < chain_.size() && isAncestor(chain_[keep].rel, rel)) ++keep;
  popTo(keep);
  size_t slash = rel.rfind('/');
  std::string_view parent = slash == std::string_view::npos ? "" : rel.substr(0, slash);
  while (chain_.back().rel.size() < parent.size()) {
    const std::string& at = chain_.back().rel;
    size_t start = at.empty() ? 0 : at.size() + 1;
    size_t end = parent.find('/', start);
    if (end == std::string_view::npos) end = parent.size();
    std::string next(parent.substr(0, end));
    std::string name(parent.substr(start, end - start));
    int dirFd = chain_.back().fd;
    // O_NOFOLLOW checks just the last part of a path, so each step opens a single name.
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::openat(dirFd, name.c_str(), flags);
    if (fd < 0 && errno == ENOENT) {
      // EEXIST means the entry appeared meanwhile; the second open decides whether it is a folder.
      if (::mkdirat(dirFd, name.c_str(), mode) != 0 && errno != EEXIST) {
        err = base::errnoError("mkdir", pathOf(next), errno);
        return -1;
      }
      fd = ::openat(dirFd, name.c_str(), flags);
    }
    if (fd < 0) {
      // ELOOP: a link stands where a folder belongs, and it is not followed.
      err = base::errnoError("open", pathOf(next), errno == ELOOP ? ENOTDIR : errno);
      return -1;
    }
    chain_.push_back({std::move(next), fd});
  }
  return chain_.back().fd;
}

}  // namespace kelvo::backup
