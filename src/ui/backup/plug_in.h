#pragma once

#include <set>
#include <string>
#include <vector>

#include "drives/drives.h"

namespace kelvo::ui {

// Tells a plug-in from every other look at the drives: a drive is plugged in when its UUID is in
// a list of the mount watch while it was in none of the previous one, and its mount was not there
// either (a drive whose UUID could not be read a moment ago is no new drive). A drive there at
// the first look was not plugged in.
class PlugIns {
 public:
  explicit PlugIns(const std::vector<drives::Drive>& first) { seen(first); }

  // Takes in the drives after a mount event; true when `uuid` was plugged in by it.
  bool arrived(const std::vector<drives::Drive>& now, const std::string& uuid) {
    bool in = false;
    for (const drives::Drive& d : now) {
      if (d.UUID.empty() || d.UUID != uuid) continue;
      in = !uuids_.count(d.UUID) && !mounts_.count(mountKey(d));
    }
    seen(now);
    return in;
  }

 private:
  static std::string mountKey(const drives::Drive& d) { return d.Path + '\n' + d.Device; }
  void seen(const std::vector<drives::Drive>& list) {
    uuids_.clear();
    mounts_.clear();
    for (const drives::Drive& d : list) {
      if (!d.UUID.empty()) uuids_.insert(d.UUID);
      mounts_.insert(mountKey(d));
    }
  }

  std::set<std::string> uuids_;
  std::set<std::string> mounts_;
};

}  // namespace kelvo::ui
