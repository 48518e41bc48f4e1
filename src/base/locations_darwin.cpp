#include <unistd.h>

#include <cstdlib>
#include <string>

#include "base/locations.h"
#include "base/path.h"

namespace kelvo::base {

std::expected<std::string, Error> userConfigDir() {
  auto home = homeDir();
  if (!home) return home;
  return path::join(*home, "Library/Application Support");
}

std::expected<std::string, Error> userRuntimeDir() {
  // launchd gives every user a TMPDIR of their own (/var/folders/…), whatever started the program.
  const char* tmp = std::getenv("TMPDIR");
  if (tmp && path::isAbs(tmp) && std::string(tmp) != "/tmp" && std::string(tmp) != "/tmp/") {
    return path::clean(tmp);
  }
  return privateDir("/tmp/kelvo-" + std::to_string(::geteuid()));
}

const std::vector<std::string>& systemDirs() {
  static const std::vector<std::string> dirs{"Library"};
  return dirs;
}

const char* homeTrash() {
  return ".Trash";
}

}  // namespace kelvo::base
