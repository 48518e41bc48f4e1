#pragma once

#include <sys/stat.h>

#include <string>

namespace kelvo::trash {

// A source on another file system than the Trash: /dev/shm, when it is one.
inline bool shmIsElsewhere(const std::string& p) {
  struct stat shm {
  }, other{};
  return ::stat("/dev/shm", &shm) == 0 && ::stat(p.c_str(), &other) == 0 &&
         shm.st_dev != other.st_dev;
}

inline mode_t modeOf(const std::string& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return st.st_mode;
}

}  // namespace kelvo::trash
