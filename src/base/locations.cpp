#include "base/locations.h"

#include <cstdlib>

namespace kelvo::base {

std::expected<std::string, Error> homeDir() {
  const char* home = std::getenv("HOME");
  if (!home || !*home) return std::unexpected(Error::make("$HOME is not defined"));
  return std::string(home);
}

}  // namespace kelvo::base
