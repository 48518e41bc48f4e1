#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <string>
#include <vector>

#include "base/confined.h"
#include "base/fd.h"

namespace kelvo::base {

// Handles on a path of folders, each opened relative to the one above it without following a
// link (and, with Mounts::Stay, without entering another mount), so that no path is ever resolved
// whole: depth and path length have no limit. At most
// kHeld handles stay open; a level whose handle was closed is opened again from the nearest open
// level above it when it is needed.
class DirChain {
 public:
  static constexpr size_t kHeld = 48;

  explicit DirChain(Mounts mounts = Mounts::Stay) : mounts_(mounts) {}
  ~DirChain();
  DirChain(const DirChain&) = delete;
  DirChain& operator=(const DirChain&) = delete;

  // Starts the chain at the open folder `root`.
  void reset(Fd root);
  bool empty() const { return levels_.empty(); }
  // Levels below the root.
  size_t depth() const { return levels_.empty() ? 0 : levels_.size() - 1; }

  // Opens the folder `name` of the deepest level as the new deepest level; 0 or an errno (EXDEV:
  // another mount covers it, ELOOP or ENOTDIR: it is a link).
  int push(const std::string& name);
  // Takes the open folder `fd`, the folder `name` of the deepest level, as the new deepest level.
  void push(const std::string& name, Fd fd);
  // Drops levels until `depth` remain below the root.
  void popTo(size_t depth);
  // The handle of the deepest level (of `level` levels below the root), or -1 with errno set.
  int fd() { return fdAt(depth()); }
  int fdAt(size_t level);

 private:
  struct Level {
    std::string name;
    Fd fd;
  };
  void closeShallowest();
  void closeAll();

  Mounts mounts_;
  std::vector<Level> levels_;
  size_t open_ = 0;
};

// The (device, inode) identity of a folder, to tell the same folder under two names apart from
// two folders.
struct DirId {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const DirId&) const = default;
  static DirId of(const struct stat& st) { return {st.st_dev, st.st_ino}; }
};

}  // namespace kelvo::base
