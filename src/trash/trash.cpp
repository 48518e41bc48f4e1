#include "trash/trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/format.h"
#include "base/fs.h"
#include "base/path.h"
#include "base/remove.h"
#include "base/tree_cursor.h"
#include "base/walk.h"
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

}  // namespace

std::expected<std::string, Error> uniqueName(
    const std::string& dir, const std::string& base,
    const std::function<bool(const std::string& name)>& alsoTaken) {
  for (int n = 1; n <= kMaxCandidates; ++n) {
    std::string name = candidateName(base, n);
    std::string candidate = base::path::join(dir, name);
    struct stat st {};
    bool free = ::lstat(candidate.c_str(), &st) != 0 && errno == ENOENT;
    if (free && !(alsoTaken && alsoTaken(name))) return candidate;
  }
  return std::unexpected(Error::make("废纸篓中找不到可用的名称：" + base + "（" + dir + "）"));
}

namespace {

// Copies one entry that is not a folder into `outDir` under `name`; pipes are made anew, sockets
// and devices left out.
Error copyEntry(const base::WalkEntry& e, const struct stat& st, int outDir,
                const std::string& name, const std::string& shown) {
  const struct timespec times[2] = {base::mtimeOf(st), base::mtimeOf(st)};
  if (S_ISREG(st.st_mode)) {
    int in = ::openat(e.parentFd, e.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) return base::errnoError("open", *e.path, errno);
    ::fcntl(in, F_SETFL, 0);
    Error err =
        base::copyFileAt(in, *e.path, outDir, name, shown, st.st_mode & 0777, base::mtimeOf(st));
    ::close(in);
    return err;
  }
  if (S_ISLNK(st.st_mode)) {
    auto target = base::readLinkAt(e.parentFd, e.name, *e.path);
    if (!target) return target.error();
    if (::symlinkat(target->c_str(), outDir, name.c_str()) != 0) {
      return base::errnoError2("symlink", *target, shown, errno);
    }
  } else if (S_ISFIFO(st.st_mode)) {
    if (::mkfifoat(outDir, name.c_str(), 0600) != 0 ||
        ::fchmodat(outDir, name.c_str(), st.st_mode & 0777, 0) != 0) {
      return base::errnoError("mkfifo", shown, errno);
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
  std::string top;
  // Folders get their bits and times after their contents, deepest first, so that read-only
  // folders can be filled by an ordinary user too.
  std::vector<std::pair<std::string, struct stat>> folders;

  base::WalkResult visit(const std::string& src, const std::string& p, const base::WalkEntry* e,
                         const Error& err) {
    if (err) return std::unexpected(err);
    auto st = e->lstat();
    if (!st) return std::unexpected(st.error());
    std::string rel = p.size() > src.size() ? p.substr(src.size() + (src == "/" ? 0 : 1)) : "";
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
        return std::unexpected(base::errnoError("mkdir", shown, errno));
      }
      folders.emplace_back(rel, *st);
    } else if (Error e2 = copyEntry(*e, *st, dir, name, shown)) {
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
        return base::errnoError("chmod", out.pathOf(it->first), errno);
      }
    }
    return {};
  }
};

// Copies the tree at `src` to the entry `name` of the open folder `dirFd`, which must not exist.
Error copyInto(const std::string& src, int dirFd, const std::string& dirPath,
               const std::string& name) {
  struct stat st {};
  if (::lstat(src.c_str(), &st) != 0) return base::errnoError("lstat", src, errno);
  std::string shown = base::path::join(dirPath, name);
  if (!S_ISDIR(st.st_mode)) {
    int parent = ::open(base::path::parent(src).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) return base::errnoError("open", base::path::parent(src), errno);
    base::WalkEntry e;
    e.name = base::path::base(src);
    e.parentFd = parent;
    e.path = &src;
    Error err = copyEntry(e, st, dirFd, name, shown);
    ::close(parent);
    return err;
  }
  if (::mkdirat(dirFd, name.c_str(), 0700) != 0) return base::errnoError("mkdir", shown, errno);
  TreeCopy copy{base::TreeCursor(shown, base::TreeCursor::Missing::Fail), name, {}};
  Error err = base::walk(
      src,
      [&](const std::string& p, const base::WalkEntry* e, const Error& werr) {
        return copy.visit(src, p, e, werr);
      },
      base::RootLink::Keep, base::Prefetch::Status);
  if (!err) err = copy.finishFolders();
  return err;
}

// A move across file systems: the copy, then the original removed as a rename would have taken
// it, read-only folders included, and nothing on another file system mounted inside.
Error copyThenRemove(const std::string& from, const std::string& to) {
  struct stat st {};
  if (::lstat(from.c_str(), &st) != 0) return base::errnoError("lstat", from, errno);
  if (Error err = copyRecursive(from, to)) return err;
  base::RemoveGuard guard{st.st_dev, {}, true};
  return base::removeAll(from, &guard);
}

}  // namespace

Error copyRecursive(const std::string& src, const std::string& dst) {
  std::string dir = base::path::parent(dst);
  int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dirFd < 0) return base::errnoError("open", dir, errno);
  // Built under a temporary name and renamed when complete: a half-made copy is never taken for
  // a trashed item, and on failure it goes again.
  std::string tmp = base::tempName();
  Error err = copyInto(src, dirFd, dir, tmp);
  if (!err) err = base::renameNoReplace(dirFd, tmp, base::path::base(dst), dst);
  if (err) base::removeAllAt(dirFd, tmp, base::path::join(dir, tmp));
  ::close(dirFd);
  return err;
}

Error moveOrCopy(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) == 0) return {};
  int e = errno;
  if (e != EXDEV) return base::errnoError2("rename", from, to, e);
  return copyThenRemove(from, to);
}

Error Move(const std::string& path) {
  auto moved = MoveItem(path);
  return moved ? Error() : moved.error();
}

Error Restore(const Moved& item) {
  struct stat st {};
  if (::lstat(item.from.c_str(), &st) == 0) {
    return Error::make("原位置已有同名项目，仍留在废纸篓中：" + item.from, EEXIST);
  }
  std::string parent = base::path::parent(item.from);
  int dirFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return base::errnoError("open", parent, errno);
  std::string name = base::path::base(item.from);
  // Exclusive, so that an entry made there meanwhile is never replaced.
  Error err = base::renameNoReplace(dirFd, item.to, name, item.from);
  if (err.code() == EXDEV) err = copyThenRemove(item.to, item.from);
  ::close(dirFd);
  if (!err && !item.info.empty()) ::unlink(item.info.c_str());
  return err;
}

Error checkMovable(const std::string& path) {
  std::string name = base::path::base(path);
  if (name == "/" || name == "." || name == "..") {
    return base::errnoError("move to Trash", path, EINVAL);
  }
  return {};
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

}  // namespace kelvo::trash
