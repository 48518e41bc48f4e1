#pragma once

#include <sys/stat.h>

#include <expected>
#include <functional>
#include <string>

#include "base/error.h"
#include "base/fd.h"
#include "trash/trash.h"

namespace kelvo::trash {

// Candidates tried before uniqueName gives up.
inline constexpr int kMaxCandidates = 10000;

// A path in the open folder `dirFd` (at `dir`) where nothing exists: `base`, else "base 2",
// "base 3", ... A name counts as taken when anything is there (a dangling link too), when it cannot
// be queried, or when `alsoTaken` says so.
std::expected<std::string, base::Error> uniqueName(
    int dirFd, const std::string& dir, const std::string& base,
    const std::function<bool(const std::string& name)>& alsoTaken = {});

// Copies the tree at `src` to `dst` (where nothing may be): folders and files with their
// permission bits, links as links, pipes made anew; sockets and devices are left out. Never follows
// a link. Stops at the first error or at cancellation, and then nothing of the copy is left.
base::Error copyRecursive(const std::string& src, const std::string& dst,
                          const MoveOptions& o = {});
// The same into the entry `name` of the open folder `dirFd`, shown as `dst`.
base::Error copyRecursive(const std::string& src, int dirFd, const std::string& name,
                          const std::string& dst, const MoveOptions& o = {});

// Copies `from` to `to`, then removes `from` as a rename would have taken it.
base::Error copyThenRemove(const std::string& from, const std::string& to,
                           const MoveOptions& o = {});
// The same into the entry `name` of the open folder `dirFd`, shown as `to`.
base::Error copyThenRemove(const std::string& from, int dirFd, const std::string& name,
                           const std::string& to, const MoveOptions& o = {});

// The folder that holds `p`, found by its real path and opened without following a link (a link
// put in its way since is refused, not followed), and the name of `p` in it.
struct ParentDir {
  base::Fd fd;
  std::string name;
  std::string shown;  // `p` itself, for messages
};
std::expected<ParentDir, base::Error> openParent(const std::string& p);
// The folder `dir` of a Trash, reached as openParent reaches its parent and refused when it is a
// link itself.
std::expected<base::Fd, base::Error> openTrashFolder(const std::string& dir);

// Percent-encodes every byte of `p` but unreserved characters and "/".
std::string encodePath(const std::string& p);

// The item a path names, as found before a move.
struct Item {
  std::string path;  // absolute and lexically clean: what the user named
  std::string
      physical;       // the same entry reached without links: the real parent joined with the name
  struct stat st {};  // the entry's own status (a link's, not its target's)
};

// A Trash folder that items can be moved into. Its folders are held open from the moment they
// were found and checked, so that every step of a move writes into these very folders, whatever
// is renamed above them meanwhile; the paths are for messages and for the records of a move.
struct Place {
  std::string root;    // the Trash folder itself
  std::string files;   // where items go (root on macOS, root/files on Linux)
  std::string info;    // where info files go (Linux), else empty
  std::string topdir;  // a drive's top folder: info paths are relative to it; empty for the home
  base::Fd filesFd;
  base::Fd infoFd;  // Linux only
};

// Resolves `path` into an Item, or fails when nothing is there.
std::expected<Item, base::Error> resolveItem(const std::string& path);
// The folder at the top of the file system that holds the folder `dir` (no links in it), whose
// device is `dev`: the highest folder above it on the same device.
std::string topDirOf(const std::string& dir, dev_t dev);
// Why `item` must not go to the Trash, or none. `home` is the user's Trash.
base::Error refusal(const Item& item, const Place& home);
// The Trash that `item` goes to: the user's, when it lies on the same file system, else its
// drive's own one, else (that cannot be used) the user's again.
std::expected<Place, base::Error> placeFor(const Item& item, Place home);
// Moves `item` into `place`, by rename or by copy and removal.
std::expected<Moved, base::Error> moveInto(const Item& item, const Place& place,
                                           const MoveOptions& o = {});

// The platform's part.
// The user's own Trash; folders are created 0700 where missing, links refused.
std::expected<Place, base::Error> homePlace();
// The Trash of the drive whose top folder is `topdir`, when it can be used; why not otherwise.
std::expected<Place, base::Error> drivePlace(const std::string& topdir);
// Whether `name`, directly in a drive's top folder, is a Trash folder (any user's).
bool isDriveTrashName(const std::string& name);
// Reserves a free name for `item` in `place`: the path it goes to and its info file, if any,
// already written.
struct Slot {
  std::string dst;
  std::string info;
  std::string name;  // of `dst` in the place's files folder
};
std::expected<Slot, base::Error> reserveSlot(const Place& place, const Item& item);

}  // namespace kelvo::trash
