#include <cstdlib>

#include "base/locations.h"
#include "base/path.h"

namespace kelvo::base {

std::expected<std::string, Error> userConfigDir() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg) return std::string(xdg);
  auto home = homeDir();
  if (!home) return std::unexpected(Error::make("neither $XDG_CONFIG_HOME nor $HOME are defined"));
  return path::join(*home, ".config");
}

const std::vector<std::string>& systemDirs() {
  static const std::vector<std::string> none;
  return none;
}

const char* homeTrash() {
  return ".local/share/Trash";
}

}  // namespace kelvo::base
