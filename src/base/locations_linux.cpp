/*
 * Picks the Linux per-user folders, preferring the XDG variables and falling back to fixed places
 * under the home folder, /run/user or /tmp.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "base/locations.h"
#include "base/path.h"

namespace kelvo::base {

std::expected<std::string, Error> userConfigDir() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg) return std::string(xdg);
  auto home = homeDir();
  // Replaces homeDir's NoHome, since by now both variables have failed.
  if (!home) return std::unexpected(Error::make(ErrorKind::NoSettingsFolder));
  return path::join(*home, ".config");
}

std::expected<std::string, Error> userRuntimeDir() {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  // A relative value is treated as unset, as it would depend on the current folder.
  if (xdg && path::isAbs(xdg)) return std::string(xdg);
  // systemd's, where a session (cron, su) did not say it.
  std::string uid = std::to_string(::geteuid());
  struct stat st {};
  std::string run = "/run/user/" + uid;
  // lstat and the owner check keep out a link or another user's folder.
  if (::lstat(run.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()) {
    return run;
  }
  return privateDir("/tmp/kelvo-" + uid);
}

const std::vector<std::string>& systemDirs() {
  static const std::vector<std::string> none;
  return none;
}

const char* homeTrash() {
  return ".local/share/Trash";
}

}  // namespace kelvo::base
