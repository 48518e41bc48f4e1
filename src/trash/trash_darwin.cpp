#include "base/fs.h"
#include "base/locations.h"
#include "base/path.h"
#include "trash/trash.h"
#include "trash/trash_internal.h"

namespace kelvo::trash {

std::expected<std::string, base::Error> trashDir() {
  auto home = base::homeDir();
  if (!home) return home;
  return base::path::join(*home, ".Trash");
}

base::Error Move(const std::string& path) {
  if (base::Error e = checkMovable(path)) return e;
  auto dir = trashDir();
  if (!dir) return dir.error();
  if (base::Error e = base::mkdirAll(*dir, 0700)) return e;
  auto dst = uniqueName(*dir, base::path::base(path));
  if (!dst) return dst.error();
  return moveOrCopy(path, *dst);
}

}  // namespace kelvo::trash
