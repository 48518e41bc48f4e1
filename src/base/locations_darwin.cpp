#include "base/locations.h"
#include "base/path.h"

namespace kelvo::base {

std::expected<std::string, Error> userConfigDir() {
  auto home = homeDir();
  if (!home) return home;
  return path::join(*home, "Library/Application Support");
}

const std::vector<std::string>& systemDirs() {
  static const std::vector<std::string> dirs{"Library"};
  return dirs;
}

const char* homeTrash() {
  return ".Trash";
}

}  // namespace kelvo::base
