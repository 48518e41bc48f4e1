#include "trash/trash.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <vector>

#include "base/confined.h"
#include "base/dir_chain.h"
#include "base/format.h"
#include "base/fs.h"
#include "base/path.h"
#include "base/remove.h"
#include "trash/trash_internal.h"

namespace kelvo::trash {

using base::Error;

namespace {

// "name", "name 2", … as a file manager would number them; past these a random suffix keeps
// the search short however many items of one name the Trash already holds.
constexpr int kCountedCandidates = 10;

std::string candidateName(const std::string& base, int n) {
  if (n == 1) return base;
  if (n <= kCountedCandidates) return base::format("%s %d", base.c_str(), n);
  std::string suffix = base::tempName();
  return base + " " + suffix.substr(suffix.size() - 8);
}

int64_t changeTime(const struct stat& st) {
#ifdef __APPLE__
  const struct timespec& t = st.st_ctimespec;
#else
  const struct timespec& t = st.st_ctim;
#endif
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

Error goneFromTrash(const Moved& item) {
  return Error::wrap(ErrorKind::GoneFromTrash, {item.to}, ErrNotInTrash);
}

// The item's name in the held files folder, when the item there is still the one that was moved
// in; ErrNotInTrash otherwise.
std::expected<std::string, Error> stillInTrash(const Moved& item) {
  if (!item.held || !item.held->files) return std::unexpected(goneFromTrash(item));
  std::string name = base::path::base(item.to);
  struct stat st {};
  if (::fstatat(item.held->files.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
      st.st_dev != item.dev || st.st_ino != item.ino || changeTime(st) != item.changed) {
    return std::unexpected(goneFromTrash(item));
  }
  return name;
}

// Removes the item's info file from the held info folder.
void dropInfo(const Moved& item) {
  if (item.info.empty() || !item.held->info) return;
  ::unlinkat(item.held->info.get(), base::path::base(item.info).c_str(), 0);
}

// Whether the open folders `a` and `b` are one folder (neither held counts as one).
bool sameFolder(int a, int b) {
  if (a < 0 || b < 0) return a < 0 && b < 0;
  struct stat sa {}, sb {};
  return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 &&
         base::DirId::of(sa) == base::DirId::of(sb);
}

// The folders of `place`, held for the items moved into it. One holder serves every item of one
// Trash while any of them is remembered: a clean of thousands of items keeps two descriptors
// open, not two for each.
std::shared_ptr<const HeldFolders> heldFolders(const Place& place) {
  static std::mutex mu;
  static std::vector<std::weak_ptr<const HeldFolders>> known;
  std::lock_guard lock(mu);
  std::erase_if(known, [](const auto& w) { return w.expired(); });
  for (const auto& w : known) {
    auto held = w.lock();
    if (held && sameFolder(held->files.get(), place.filesFd.get()) &&
        sameFolder(held->info.get(), place.infoFd.get())) {
      return held;
    }
  }
  auto dup = [](const base::Fd& fd) {
    return base::Fd(fd ? ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0) : -1);
  };
  auto held = std::make_shared<const HeldFolders>(dup(place.filesFd), dup(place.infoFd));
  known.push_back(held);
  return held;
}

int64_t freeBytes(int fd) {
  struct statvfs vfs {};
  if (::fstatvfs(fd, &vfs) != 0) return 0;
  return static_cast<int64_t>(vfs.f_bfree) * static_cast<int64_t>(vfs.f_frsize);
}

}  // namespace

std::expected<ParentDir, Error> openParent(const std::string& p) {
  ParentDir out;
  out.shown = p;
  out.name = base::path::base(p);
  std::string dir = base::path::parent(p);
  char real[PATH_MAX];
  if (!::realpath(dir.c_str(), real)) {
    return std::unexpected(base::errnoError(base::Op::Open, dir, errno));
  }
  out.fd.reset(base::openFolderNoLinks(real));
  if (!out.fd) return std::unexpected(base::errnoError(base::Op::Open, dir, errno));
  return out;
}

std::expected<base::Fd, Error> openTrashFolder(const std::string& dir) {
  auto at = openParent(dir);
  if (!at) return std::unexpected(at.error());
  base::Fd fd(base::openDirBeneath(at->fd.get(), at->name, base::Mounts::Cross));
  if (!fd) {
    int e = errno == ELOOP ? ENOTDIR : errno;
    return std::unexpected(base::errnoError(base::Op::Open, dir, e));
  }
  return fd;
}

std::expected<std::string, Error> uniqueName(
    int dirFd, const std::string& dir, const std::string& base,
    const std::function<bool(const std::string& name)>& alsoTaken) {
  for (int n = 1; n <= kMaxCandidates; ++n) {
    std::string name = candidateName(base, n);
    struct stat st {};
    bool free = ::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
    if (free && !(alsoTaken && alsoTaken(name))) return base::path::join(dir, name);
  }
  return std::unexpected(Error::make(ErrorKind::NoFreeName, {base, dir}));
}

std::string encodePath(const std::string& p) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : p) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                c == '-' || c == '_' || c == '.' || c == '~' || c == '/';
    if (keep) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

std::expected<Moved, Error> moveInto(const Item& item, const Place& place, const MoveOptions& o) {
  auto slot = reserveSlot(place, item);
  if (!slot) return std::unexpected(slot.error());
  const int files = place.filesFd.get();
  auto from = openParent(item.physical);
  Error err = from ? base::renameNoReplace(from->fd.get(), from->name, files, slot->name, slot->dst)
                   : from.error();
  if (err.code() == EXDEV) err = copyThenRemove(item.physical, files, slot->name, slot->dst, o);
  struct stat st {};
  bool arrived = ::fstatat(files, slot->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  // Whatever failed, a copy half made is gone again: nothing of this move stays in the Trash
  // unless the item itself arrived whole (and only its removal at the source failed).
  if (!arrived && place.infoFd) {
    ::unlinkat(place.infoFd.get(), base::path::base(slot->info).c_str(), 0);
  }
  if (err) return std::unexpected(err);
  if (!arrived) return std::unexpected(base::errnoError(base::Op::Stat, slot->dst, errno));
  return Moved{item.path,  slot->dst,      slot->info,         st.st_dev,
               st.st_ino,  changeTime(st), heldFolders(place)};
}

std::expected<Moved, Error> MoveItem(const std::string& path, const MoveOptions& o) {
  auto item = resolveItem(path);
  if (!item) return std::unexpected(item.error());
  auto home = homePlace();
  if (!home) return std::unexpected(home.error());
  if (Error e = refusal(*item, *home)) return std::unexpected(e);
  auto place = placeFor(*item, std::move(*home));
  if (!place) return std::unexpected(place.error());
  return moveInto(*item, *place, o);
}

Error Move(const std::string& path) {
  auto moved = MoveItem(path);
  return moved ? Error() : moved.error();
}

namespace {

// An item that came from another drive goes back by copy, read through its path in the Trash:
// only while that path still leads, without a link, to the held files folder itself.
Error copyBack(const Moved& item, int intoFd, const std::string& into) {
  auto trashed = openParent(item.to);
  if (!trashed || !sameFolder(trashed->fd.get(), item.held->files.get())) {
    return goneFromTrash(item);
  }
  return copyThenRemove(item.to, intoFd, into, item.from);
}

}  // namespace

Error Restore(const Moved& item) {
  auto name = stillInTrash(item);
  if (!name) return name.error();
  struct stat st {};
  if (::lstat(item.from.c_str(), &st) == 0) {
    return Error::wrap(ErrorKind::PlaceTakenAt, {item.from}, ErrPlaceTaken);
  }
  auto back = openParent(item.from);
  if (!back) return back.error();
  // Exclusive, so that an entry made there meanwhile is never replaced.
  Error err = base::renameNoReplace(item.held->files.get(), *name, back->fd.get(), back->name,
                                    item.from);
  if (err.code() == EXDEV) err = copyBack(item, back->fd.get(), back->name);
  if (err.code() == EEXIST) err = Error::wrap(ErrorKind::PlaceTakenAt, {item.from}, ErrPlaceTaken);
  if (!err) dropInfo(item);
  return err;
}

std::expected<int64_t, Error> Purge(const Moved& item) {
  auto name = stillInTrash(item);
  if (!name) return std::unexpected(name.error());
  const int files = item.held->files.get();
  int64_t before = freeBytes(files);
  // Nothing on another mount is reached, and read-only folders are opened up first, as emptying
  // the Trash in a file manager would do.
  base::RemoveGuard guard{item.dev, {}, true};
  Error err = base::removeAllAt(files, *name, item.to, &guard);
  if (err) return std::unexpected(err);
  dropInfo(item);
  return std::max<int64_t>(0, freeBytes(files) - before);
}

}  // namespace kelvo::trash
