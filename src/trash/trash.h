#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "base/cancel.h"
#include "base/error.h"
#include "base/fd.h"

namespace kelvo::trash {

// The folders of a Trash that items went into, held open since the move: what is put back or
// removed later is found in these very folders, whatever is renamed or linked above them since.
// Shared by the items moved into one Trash.
struct HeldFolders {
  base::Fd files;
  base::Fd info;  // Linux only
};

// Where a moved item came from and where it went in the Trash (`info`: the file that records it,
// on Linux; empty on macOS). `dev`, `ino` and `changed` (its status change time, in nanoseconds)
// name the item as it lies in the Trash, so that what is put back or removed later is this item
// and never another one given its name (and maybe its freed inode number) since. The paths are
// for messages; `held` is where the item is looked for.
struct Moved {
  std::string from;
  std::string to;
  std::string info;
  dev_t dev = 0;
  ino_t ino = 0;
  int64_t changed = 0;
  std::shared_ptr<const HeldFolders> held;
};

// How far the copy of one item has come, when the item has to be copied into the Trash (its own
// drive's Trash cannot be used).
struct Progress {
  int64_t BytesDone = 0;
  int64_t BytesTotal = 0;
};

struct MoveOptions {
  // Called on the moving thread: before a copy starts, between its chunks and after each file.
  std::function<void(const trash::Progress&)> Progress;
  // Polled during a copy; once cancelled the partial copy is removed, the item stays where it was
  // and the move fails with base::cancelledError().
  base::CancelToken Cancel;
};

// What can go wrong with the Trash. Each comment names the fields.
enum class ErrorKind : unsigned char {
  Refused,             // none
  NotInTrash,          // none
  PlaceTaken,          // none
  ReadOnlyDrive,       // item
  NotAnItem,           // path: ".", ".." and the like
  RootFolder,          // none
  HomeFolder,          // item
  HoldsTrash,          // item
  AlreadyInTrash,      // item
  MountPoint,          // item
  HoldsMount,          // item, the mount inside it
  GoneFromTrash,       // where it was in the Trash
  NoFreeName,          // name, folder
  NoFreeNameIn,        // folder
  PlaceTakenAt,        // original place
  NotFolder,           // path
  NoStickyBit,         // path
  NotOwned,            // path
  OpenToOthers,        // path
  Last = OpenToOthers  // stays the last
};
constexpr base::Kind kindOf(ErrorKind k) {
  return {base::Area::Trash, static_cast<int>(k)};
}

// A path that must not go to the Trash (the root, the home folder, a whole drive, the Trash or
// something inside it, a read-only drive): nothing is moved. Found through wrapping.
inline const base::Error ErrRefused = base::Error::make(ErrorKind::Refused);
// The item is no longer in the Trash (emptied, restored or removed since).
inline const base::Error ErrNotInTrash = base::Error::make(ErrorKind::NotInTrash);
// Something is at the item's original place again; the item stays in the Trash.
inline const base::Error ErrPlaceTaken = base::Error::make(ErrorKind::PlaceTaken);

// Moves the file, folder or link at `path` into the Trash under a free name. An item on the home
// folder's file system goes to the user's Trash by rename; an item on another drive goes to that
// drive's own Trash by rename, or, when that Trash cannot be used, is copied into the user's
// Trash and then removed. A trailing slash never changes what is moved: a link is moved itself.
// On success nothing is left at `path`.
base::Error Move(const std::string& path);
// The same, telling where the item went.
std::expected<Moved, base::Error> MoveItem(const std::string& path, const MoveOptions& o = {});
// Puts a moved item back where it came from; when something is there again, it stays in the Trash
// (ErrPlaceTaken); when it is gone from the Trash, ErrNotInTrash.
base::Error Restore(const Moved& item);
// Removes a moved item from the Trash for good, with its info file, and returns the space that its
// file system gained meanwhile (measured, never below 0). ErrNotInTrash when the item is no longer
// there; nothing else in the Trash is touched.
std::expected<int64_t, base::Error> Purge(const Moved& item);

}  // namespace kelvo::trash
