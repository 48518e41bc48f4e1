#pragma once

#include <sys/mount.h>
#include <unistd.h>

#include <string>

namespace kelvo::test {

// A bind mount for a test: the folder (or file) `from` shown at `at` until the object goes.
// Declare it after the folders it uses, so that it is taken away before they are removed.
class BindMount {
 public:
  BindMount(const std::string& from, const std::string& at) : at_(at) {
    if (::geteuid() != 0) {
      skipReason = "bind mounts need root";
    } else if (::mount(from.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      skipReason = "no bind mounts here";
    }
  }
  ~BindMount() {
    if (skipReason.empty()) ::umount2(at_.c_str(), MNT_DETACH);
  }
  BindMount(const BindMount&) = delete;
  BindMount& operator=(const BindMount&) = delete;

  std::string skipReason;

 private:
  std::string at_;
};

}  // namespace kelvo::test
