/*
 * Finds the home folder from the environment and makes or checks a folder that belongs to the
 * current user alone.
 */
#include "base/locations.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace kelvo::base {

std::expected<std::string, Error> homeDir() {
  const char* home = std::getenv("HOME");
  if (!home || !*home) return std::unexpected(Error::make(ErrorKind::NoHome));
  return std::string(home);
}

std::expected<std::string, Error> privateDir(const std::string& dir) {
  // An existing entry is no failure yet: the checks below decide whether it will do.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected(errnoError(Op::MakeFolder, dir, errno));
  }
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return std::unexpected(errnoError(Op::Stat, dir, errno));
  // 022 is the write bit of group and others: 0755 passes, 0775 is refused.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 022) != 0) {
    return std::unexpected(Error::make(ErrorKind::NotPrivateFolder, {dir}));
  }
  return dir;
}

}  // namespace kelvo::base
