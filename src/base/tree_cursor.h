#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/dir_chain.h"
#include "base/error.h"
#include "base/path.h"
#include "base/stored_names.h"

namespace kelvo::base {

// The folders below a root, addressed by relative path ("a/b"), reached through a DirChain: no
// link below the root is followed, no mount entered unless `mounts` allows it (only a source's
// reader does), and no length limit applies. Lookups in walk order share their chain, so each
// folder is opened once.
class TreeCursor {
 public:
  enum class Missing { Fail, Create };  // Create: missing folders are made 0755, the root too

  TreeCursor(std::string root, Missing missing, Mounts mounts = Mounts::Stay)
      : root_(std::move(root)), missing_(missing), chain_(mounts) {}

  // Starts from the open folder `fd` (a duplicate is taken) rather than from the root's name, so
  // that the root is the very folder the caller checked.
  void adoptRoot(int fd);

  const std::string& root() const { return root_; }
  // Where the tree is held under other names than the paths it is addressed by (kept by the
  // caller for as long as the cursor is used).
  void holdsUnder(const StoredNames* names) { names_ = names; }
  // The name the entry `rel` has in its folder.
  std::string_view leafOf(std::string_view rel) const {
    return names_ ? names_->leafOf(rel) : path::relName(rel);
  }
  std::string pathOf(std::string_view rel) const;

  // The open folder that holds `rel`, or -1 with `err` set.
  int parentOf(std::string_view rel, Error& err);
  // The open folder `rel` itself ("" for the root), or -1 with `err` set.
  int dirOf(std::string_view rel, Error& err);

  // Runs on every folder below the root as it is opened; an error refuses the folder.
  std::function<Error(int fd, const std::string& shown)> check;

 private:
  int openRoot(Error& err);
  int openTo(std::string_view dir, Error& err);
  // Makes the folder `name` of the deepest level the new deepest level, made where missing if the
  // cursor makes what is missing; 0 or an errno, with `op` telling a folder that could not be made.
  int push(const std::string& name, Op& op);

  std::string root_;
  Missing missing_;
  DirChain chain_;
  std::vector<std::string> rels_;  // the relative path of each level of the chain
  const StoredNames* names_ = nullptr;
};

}  // namespace kelvo::base
