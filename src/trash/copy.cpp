// The copy that a move needs when the item and its Trash lie on different file systems.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "base/fd.h"
#include "base/fs.h"
#include "base/path.h"
#include "base/remove.h"
#include "base/tree_cursor.h"
#include "base/walk.h"
#include "trash/trash_internal.h"

namespace kelvo::trash {

using base::Error;

namespace {

// Reports the bytes copied so far and answers the cancellation.
struct Meter {
  const MoveOptions& o;
  Progress p;

  Error add(int64_t bytes) {
    p.BytesDone += bytes;
    if (o.Progress) o.Progress(p);
    return o.Cancel.cancelled() ? base::cancelledError() : Error();
  }
  // For copyFileAt: after each chunk of a file, the bytes of it covered so far.
  base::ChunkHook afterChunk() {
    return
        [this, start = p.BytesDone](int64_t covered) { return add(start + covered - p.BytesDone); };
  }
};

// The bytes of the regular files of the tree at `src`, links not followed.
int64_t treeBytes(const std::string& src) {
  int64_t total = 0;
  (void)base::walk(
      src,
      [&](const std::string&, const base::WalkEntry* e, const Error& err) -> base::WalkResult {
        if (err || !e) return base::WalkStep::Continue;
        if (e->isRegular() || e->type == 0) {
          if (auto st = e->lstat(); st && S_ISREG(st->st_mode)) total += st->st_size;
        }
        return base::WalkStep::Continue;
      },
      base::RootLink::Keep, base::Prefetch::Status);
  return total;
}

// Copies one regular file and counts its bytes.
Error copyFile(const base::WalkEntry& e, const struct stat& st, int outDir, const std::string& name,
               const std::string& shown, Meter& meter) {
  base::Fd in(::openat(e.parentFd, e.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!in) return base::errnoError(base::Op::Open, *e.path, errno);
  ::fcntl(in.get(), F_SETFL, 0);
  const int64_t before = meter.p.BytesDone;
  if (Error err = base::copyFileAt(in.get(), *e.path, outDir, name, shown, st.st_mode & 0777,
                                   base::mtimeOf(st), meter.afterChunk())) {
    return err;
  }
  meter.p.BytesDone = before;
  return meter.add(st.st_size);
}

// Copies one entry that is not a folder into `outDir` under `name`; pipes are made anew, sockets
// and devices left out.
Error copyEntry(const base::WalkEntry& e, const struct stat& st, int outDir,
                const std::string& name, const std::string& shown, Meter& meter) {
  const struct timespec times[2] = {base::mtimeOf(st), base::mtimeOf(st)};
  if (S_ISREG(st.st_mode)) return copyFile(e, st, outDir, name, shown, meter);
  if (S_ISLNK(st.st_mode)) {
    auto target = base::readLinkAt(e.parentFd, e.name, *e.path);
    if (!target) return target.error();
    if (::symlinkat(target->c_str(), outDir, name.c_str()) != 0) {
      return base::errnoError2(base::Op::Symlink, *target, shown, errno);
    }
  } else if (S_ISFIFO(st.st_mode)) {
    if (::mkfifoat(outDir, name.c_str(), 0600) != 0 ||
        ::fchmodat(outDir, name.c_str(), st.st_mode & 0777, 0) != 0) {
      return base::errnoError(base::Op::MakeFifo, shown, errno);
    }
  } else {
    return {};
  }
  ::utimensat(outDir, name.c_str(), times, AT_SYMLINK_NOFOLLOW);
  return {};
}

// The state of one copy: the copy's root is the entry `top` of the open folder `outParent`.
struct TreeCopy {
  base::TreeCursor out;
  Meter& meter;
  // Folders get their bits and times after their contents, deepest first, so that read-only
  // folders can be filled by an ordinary user too.
  std::vector<std::pair<std::string, struct stat>> folders;

  base::WalkResult visit(const std::string& src, const std::string& p, const base::WalkEntry* e,
                         const Error& err) {
    if (err) return std::unexpected(err);
    if (meter.o.Cancel.cancelled()) return std::unexpected(base::cancelledError());
    auto st = e->lstat();
    if (!st) return std::unexpected(st.error());
    std::string rel = p.size() > src.size() ? p.substr(base::path::relStart(src)) : "";
    if (rel.empty()) {
      folders.emplace_back("", *st);
      return base::WalkStep::Continue;
    }
    Error openErr;
    int dir = out.parentOf(rel, openErr);
    if (dir < 0) return std::unexpected(openErr);
    std::string name = base::path::base(rel), shown = out.pathOf(rel);
    if (S_ISDIR(st->st_mode)) {
      if (::mkdirat(dir, name.c_str(), 0700) != 0) {
        return std::unexpected(base::errnoError(base::Op::MakeFolder, shown, errno));
      }
      folders.emplace_back(rel, *st);
    } else if (Error e2 = copyEntry(*e, *st, dir, name, shown, meter)) {
      return std::unexpected(e2);
    }
    return base::WalkStep::Continue;
  }

  Error finishFolders() {
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
      Error err;
      int fd = out.dirOf(it->first, err);
      if (fd < 0) return err;
      const struct timespec times[2] = {base::mtimeOf(it->second), base::mtimeOf(it->second)};
      if (::fchmod(fd, it->second.st_mode & 0777) != 0 || ::futimens(fd, times) != 0) {
        return base::errnoError(base::Op::SetMode, out.pathOf(it->first), errno);
      }
    }
    return {};
  }
};

// Copies the entry that is not a folder at `src` to `name` of the open folder `dirFd`.
Error copyLeaf(const std::string& src, const struct stat& st, int dirFd, const std::string& name,
               const std::string& shown, Meter& meter) {
  auto parent = openParent(src);
  if (!parent) return parent.error();
  base::WalkEntry e;
  e.name = parent->name;
  e.parentFd = parent->fd.get();
  e.path = &src;
  return copyEntry(e, st, dirFd, name, shown, meter);
}

// Copies the tree at `src` (clean) to the entry `name` of the open folder `dirFd`, which must
// not exist.
Error copyInto(const std::string& src, int dirFd, const std::string& dirPath,
               const std::string& name, Meter& meter) {
  struct stat st {};
  if (::lstat(src.c_str(), &st) != 0) return base::errnoError(base::Op::Stat, src, errno);
  std::string shown = base::path::join(dirPath, name);
  meter.p.BytesTotal = S_ISDIR(st.st_mode) ? treeBytes(src) : S_ISREG(st.st_mode) ? st.st_size : 0;
  if (Error e = meter.add(0)) return e;
  if (!S_ISDIR(st.st_mode)) return copyLeaf(src, st, dirFd, name, shown, meter);
  if (::mkdirat(dirFd, name.c_str(), 0700) != 0) {
    return base::errnoError(base::Op::MakeFolder, shown, errno);
  }
  TreeCopy copy{base::TreeCursor(shown, base::TreeCursor::Missing::Fail), meter, {}};
  Error err = base::walk(
      src,
      [&](const std::string& p, const base::WalkEntry* e, const Error& werr) {
        return copy.visit(src, p, e, werr);
      },
      base::RootLink::Keep, base::Prefetch::Status);
  if (!err) err = copy.finishFolders();
  return err;
}

}  // namespace

Error copyRecursive(const std::string& src, const std::string& dst, const MoveOptions& o) {
  auto at = openParent(dst);
  if (!at) return at.error();
  return copyRecursive(src, at->fd.get(), at->name, dst, o);
}

Error copyRecursive(const std::string& src, int dirFd, const std::string& name,
                    const std::string& dst, const MoveOptions& o) {
  std::string dir = base::path::parent(dst);
  // Built under a temporary name and renamed when complete: a half-made copy is never taken for
  // a trashed item, and on failure or cancellation it goes again.
  std::string tmp = base::tempName();
  Meter meter{o, {}};
  Error err = copyInto(base::path::clean(src), dirFd, dir, tmp, meter);
  if (!err) err = base::renameNoReplace(dirFd, tmp, name, dst);
  if (err) base::removeAllAt(dirFd, tmp, base::path::join(dir, tmp));
  return err;
}

// The original is removed as a rename would have taken it, read-only folders included, and
// nothing on another file system mounted inside. Once the copy is whole, a cancellation no longer
// stops the removal: half a source would help nobody.
Error copyThenRemove(const std::string& from, const std::string& to, const MoveOptions& o) {
  auto at = openParent(to);
  if (!at) return at.error();
  return copyThenRemove(from, at->fd.get(), at->name, to, o);
}

Error copyThenRemove(const std::string& from, int dirFd, const std::string& name,
                     const std::string& to, const MoveOptions& o) {
  struct stat st {};
  if (::lstat(from.c_str(), &st) != 0) return base::errnoError(base::Op::Stat, from, errno);
  if (Error err = copyRecursive(from, dirFd, name, to, o)) return err;
  base::RemoveGuard guard{st.st_dev, {}, true};
  auto at = openParent(from);
  if (!at) return at.error();
  return base::removeAllAt(at->fd.get(), at->name, from, &guard);
}

}  // namespace kelvo::trash
