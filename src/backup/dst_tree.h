#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace kelvo::backup {

// Open handles on the destination's folders, so that every write happens relative to a folder
// reached without following a link: only the destination root itself may be a link. Entries come
// in walk order, so the handles form one chain from the root down that is reused between entries.
class DstTree {
 public:
  explicit DstTree(std::string root) : root_(std::move(root)) {}
  ~DstTree();
  DstTree(const DstTree&) = delete;
  DstTree& operator=(const DstTree&) = delete;

  const std::string& root() const { return root_; }
  std::string pathOf(std::string_view rel) const;

  // The open folder that holds `rel`. Missing folders on the way are created with `mode` (the
  // root too); a link or a file on the way is an error. Returns -1 and sets `err` on failure.
  int parentOf(std::string_view rel, mode_t mode, base::Error& err);

  // True while the root does not exist: nothing below it can exist either.
  bool rootMissing();

 private:
  struct Level {
    std::string rel;  // "" for the root
    int fd;
  };
  int openRoot(mode_t mode, base::Error& err);
  void popTo(size_t depth);

  std::string root_;
  std::vector<Level> chain_;
  int rootMissing_ = -1;  // unknown until asked
};

}  // namespace kelvo::backup
