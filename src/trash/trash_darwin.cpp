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

std::expected<Moved, base::Error> MoveItem(const std::string& path) {
  if (base::Error e = checkMovable(path)) return std::unexpected(e);
  auto dir = trashDir();
  if (!dir) return std::unexpected(dir.error());
  if (base::Error e = base::mkdirAll(*dir, 0700)) return std::unexpected(e);
  auto original = base::path::abs(path);
  if (!original) return std::unexpected(original.error());
  auto dst = uniqueName(*dir, base::path::base(path));
  if (!dst) return std::unexpected(dst.error());
  if (base::Error e = moveOrCopy(path, *dst)) return std::unexpected(e);
  return Moved{*original, *dst, ""};
}

}  // namespace kelvo::trash
