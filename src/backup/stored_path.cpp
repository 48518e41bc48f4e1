// Reading a backup whose drive holds some names under others (stored_name.h): which drives do, and
// where such a drive holds a path given by its own names.
#include <fcntl.h>
#include <unistd.h>

#include "backup/internal.h"
#include "backup/stored_name.h"
#include "base/confined.h"
#include "base/dir_names.h"
#include "base/fd.h"
#include "base/path.h"
#include "base/volume.h"

namespace kelvo::backup {

bool namesApart(int fd) {
  return base::foldsCase(fd) || !base::forbiddenInNames(fd).empty() || base::namesMustBeUtf8(fd);
}

bool namesApartAt(const std::string& dir) {
  base::Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return fd && namesApart(fd.get());
}

std::optional<std::string> storedPathIn(const std::string& root, const std::string& rel) {
  if (rel.empty() || !namesApartAt(root)) return rel;
  base::Fd dir(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  std::string out;
  for (size_t start = 0; start <= rel.size();) {
    size_t end = std::min(rel.find('/', start), rel.size());
    const std::string own = rel.substr(start, end - start);
    if (!dir) return std::nullopt;
    auto names = base::readDirNames(dir.get());
    if (!names) return std::nullopt;
    // The entry of that very name, else the one that stands for it.
    const base::DirName* found = nullptr;
    for (const base::DirName& n : *names) {
      if (n.name == own) {
        found = &n;
        break;
      }
      if (!found && ownName(n.name) == own) found = &n;
    }
    if (!found) return std::nullopt;
    out = out.empty() ? found->name : out + "/" + found->name;
    if (end == rel.size()) break;
    dir = base::Fd(base::openDirBeneath(dir.get(), found->name));
    start = end + 1;
  }
  return out;
}

}  // namespace kelvo::backup
