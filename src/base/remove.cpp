/*
 * Removes a tree depth first through open folder handles instead of full paths. removeAll splits a
 * path into parent folder and name and hands them to removeAllAt, which removes a plain entry
 * directly or lets emptyDir clear a folder before the folder itself goes. A DirChain shared by the
 * recursion holds the way down, and its deepest level must be the folder being emptied. Failures
 * are collected on the way, and the first one is returned.
 */
#include "base/remove.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "base/confined.h"
#include "base/dir_chain.h"
#include "base/dir_names.h"
#include "base/fd.h"
#include "base/path.h"

namespace kelvo::base {
namespace {

// The names are read in full before the first removal, so the listing is not disturbed by it. A
// failed listing gives no names; removing the folder then fails if something is still in it.
std::vector<std::string> listNames(int fd) {
  std::vector<std::string> names;
  if (auto listed = readDirNames(fd)) {
    for (DirName& n : *listed) names.push_back(std::move(n.name));
  }
  return names;
}

// Another mount inside what goes is a boundary: nothing below it is removed, whatever drive it
// shows.
Error openError(const std::string& shown, int code) {
  if (code == EXDEV) return Error::make(ErrorKind::MountNotRemoved, {shown}, EXDEV);
  return errnoError(Op::Open, shown, code);
}

void keepFirst(Error& first, Error e) {
  if (!first && e) first = std::move(e);
}

// Whether the folder `name` of `dirFd`, with status `st`, may be emptied; unlocks it on request.
Error guarded(int dirFd, const std::string& name, const struct stat& st, const std::string& shown,
              const RemoveGuard* guard) {
  if (!guard) return {};
  // The device comes from the status taken before opening, so a folder on another file system is
  // refused without being entered or unlocked.
  if (st.st_dev != guard->dev) return Error::make(ErrorKind::MountNotRemoved, {shown}, EXDEV);
  if (guard->spare && guard->spare(st)) return errnoError(Op::Remove, shown, EBUSY);
  // Emptying a folder takes read, write and search rights. Only the owner's bits are added: 0555
  // becomes 0755. A failed change is not reported here; the steps after it meet the missing right.
  if (guard->unlock && (st.st_mode & 0700) != 0700) {
    ::fchmodat(dirFd, name.c_str(), (st.st_mode & 07777) | 0700, 0);
  }
  return {};
}

// Removes everything in the deepest folder of `chain`, one level of handles per folder.
Error emptyDir(DirChain& chain, const std::string& shown, const RemoveGuard* guard) {
  int fd = chain.fd();
  if (fd < 0) return errnoError(Op::Open, shown, errno);
  Error first;
  const size_t depth = chain.depth();
  for (const std::string& child : listNames(fd)) {
    std::string childShown = shown + "/" + child;
    // Asked for anew for each child, because going into a subfolder moves the deepest level of the
    // chain.
    fd = chain.fd();
    struct stat st {};
    if (fd < 0 || ::fstatat(fd, child.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      // An entry that vanished since the listing is what was wanted, so it is no error.
      if (errno != ENOENT) keepFirst(first, errnoError(Op::Stat, childShown, errno));
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      if (Error e = guarded(fd, child, st, childShown, guard)) {
        keepFirst(first, e);
        continue;
      }
      if (int code = chain.push(child)) {
        if (code != ENOENT) keepFirst(first, openError(childShown, code));
        continue;
      }
      keepFirst(first, emptyDir(chain, childShown, guard));
      // Back to this folder, whatever level the recursion ended at, so that the child's name is
      // looked up in its parent.
      chain.popTo(depth);
      fd = chain.fd();
    }
    // unlinkat takes a folder only with this flag. If something in the child had to stay, this
    // call fails as well, but the earlier cause is already kept.
    int flags = S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0;
    if (fd < 0 || (::unlinkat(fd, child.c_str(), flags) != 0 && errno != ENOENT)) {
      keepFirst(first, errnoError(Op::Remove, childShown, errno));
    }
  }
  return first;
}

}  // namespace

Error removeAllAt(int dirFd, const std::string& name, const std::string& shown,
                  const RemoveGuard* guard) {
  struct stat st {};
  if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? Error() : errnoError(Op::Stat, shown, errno);
  }
  if (!S_ISDIR(st.st_mode)) {
    if (::unlinkat(dirFd, name.c_str(), 0) == 0 || errno == ENOENT) return {};
    return errnoError(Op::Remove, shown, errno);
  }
  if (Error e = guarded(dirFd, name, st, shown, guard)) return e;
  int fd = openDirBeneath(dirFd, name);
  if (fd < 0) {
    if (errno == ENOENT) return {};
    return openError(shown, errno);
  }
  Error first;
  {
    // The block ends the chain, which took over `fd`, before the folder itself is removed.
    DirChain chain;
    chain.reset(Fd(fd));
    first = emptyDir(chain, shown, guard);
  }
  if (::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
    keepFirst(first, errnoError(Op::Remove, shown, errno));
  }
  return first;
}

Error removeAll(const std::string& p, const RemoveGuard* guard) {
  std::string cleaned = path::clean(p);
  std::string name = path::base(cleaned);
  // These names have no entry in a parent folder that could be unlinked; "a/.." cleans to "." and
  // is refused too.
  if (name == "/" || name == "." || name == "..") {
    return errnoError(Op::Remove, p, EINVAL);
  }
  std::string dir = path::parent(cleaned);
  // Links on the way to the parent are followed as usual; the refusal to follow them begins with
  // `name`. A missing parent means the path is already gone.
  Fd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dirFd) return errno == ENOENT ? Error() : errnoError(Op::Open, dir, errno);
  return removeAllAt(dirFd.get(), name, cleaned, guard);
}

}  // namespace kelvo::base
