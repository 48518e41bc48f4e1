#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "drives/drives_internal.h"

namespace kelvo::drives {

const std::set<std::string>& systemVolumes() {
  static const std::set<std::string> none;
  return none;
}

namespace {

std::string userName() {
  if (const char* u = std::getenv("USER"); u && *u) return u;
  if (const passwd* pw = ::getpwuid(::getuid())) return pw->pw_name;
  return "";
}

}  // namespace

std::vector<std::string> mountFolders() {
  std::vector<std::string> folders;
  if (std::string user = userName(); !user.empty()) {
    folders.push_back("/media/" + user);
    folders.push_back("/run/media/" + user);
  }
  folders.push_back("/media");
  folders.push_back("/mnt");
  return folders;
}

}  // namespace kelvo::drives
