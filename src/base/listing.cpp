/*
 * Lists a folder's subdirectories by name, taking the type from the directory entry where the file
 * system supplies it, and sorts them because readdir promises no order.
 */
#include "base/listing.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "base/path.h"

namespace kelvo::base {

std::vector<std::string> listDirs(const std::string& folder) {
  std::vector<std::string> names;
  DIR* d = ::opendir(folder.c_str());
  if (!d) return names;
  while (dirent* de = ::readdir(d)) {
    std::string n = de->d_name;
    if (n == "." || n == "..") continue;
    unsigned char type = de->d_type;
    if (type == DT_UNKNOWN) {
      struct stat st {};
      // lstat keeps a link to a directory out, and an entry that cannot be examined is left out
      // too.
      if (::lstat(path::join(folder, n).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) type = DT_DIR;
    }
    if (type == DT_DIR) names.push_back(n);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace kelvo::base
