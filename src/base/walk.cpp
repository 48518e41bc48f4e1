/*
 * Walks a directory tree depth first, handing the visitor each entry before its contents. walk and
 * walkOpen query the root; then visitTree, which calls the visitor, and walkDir, which opens a
 * folder, sorts its names and goes through them, call each other in turn. They share one chain of
 * folders, whose deepest level must be the parent whenever a child folder is entered. A visitor's
 * error passes back up through both and stops the walk.
 */
#include "base/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <vector>

#include "base/confined_internal.h"
#include "base/dir_chain.h"
#include "base/dir_names.h"
#include "base/fd.h"
#include "base/path.h"
#include "base/stat_batch.h"

namespace kelvo::base {

std::expected<struct stat, Error> WalkEntry::lstat() const {
  // A status or errno fetched in advance answers without a system call, so it shows the entry as
  // it was when its folder was read. A root has no parentFd and is queried by its path.
  if (known) return *known;
  if (knownErr) return std::unexpected(errnoError(Op::Stat, *path, knownErr));
  struct stat st {};
  int rc = parentFd >= 0 ? ::fstatat(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW)
                         : ::lstat(path->c_str(), &st);
  if (rc != 0) return std::unexpected(errnoError(Op::Stat, *path, errno));
  return st;
}

namespace {

struct Listed {
  std::string name;
  mode_t type;
};

mode_t typeFromDirent(unsigned char t) {
  switch (t) {
    case DT_DIR:
      return S_IFDIR;
    case DT_LNK:
      return S_IFLNK;
    case DT_REG:
      return S_IFREG;
    case DT_FIFO:
      return S_IFIFO;
    case DT_SOCK:
      return S_IFSOCK;
    case DT_CHR:
      return S_IFCHR;
    case DT_BLK:
      return S_IFBLK;
    default:
      return 0;
  }
}

// Every name of the open directory `fd` (which stays open), sorted by bytes.
std::expected<std::vector<Listed>, int> readNames(int fd) {
  auto listed = readDirNames(fd);
  if (!listed) return std::unexpected(listed.error());
  std::vector<Listed> names;
  names.reserve(listed->size());
  for (DirName& n : *listed) {
    mode_t type = typeFromDirent(n.type);
    if (type == 0) {
      struct stat st {};
      // Some file systems leave the kind out of the listing. If this query fails too, type stays 0
      // and the name is still listed: the visitor meets an entry that is neither folder, link nor
      // regular file.
      if (::fstatat(fd, n.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) type = st.st_mode & S_IFMT;
    }
    names.push_back({std::move(n.name), type});
  }
  std::sort(names.begin(), names.end(),
            [](const Listed& a, const Listed& b) { return a.name < b.name; });
  return names;
}

// `path` as open(2) and stat(2) would take it, also where it is too long for them: relative to its
// parent folder, opened component by component without following a link. 0 or an errno.
int longPathAt(const std::string& path, const std::function<int(int dirFd, const char* name)>& at) {
  Fd dir(openFolderStepwise(path::parent(path)));
  if (!dir) return errno;
  return at(dir.get(), path::base(path).c_str()) < 0 ? errno : 0;
}

class Walker {
 public:
  Walker(const WalkVisitor& v, RootLink rootLink, Prefetch prefetch, Mounts mounts, int rootFd = -1)
      : visit_(v), rootLink_(rootLink), prefetch_(prefetch), rootFd_(rootFd), chain_(mounts) {}

  // Visits `entry` at `path` and, for a directory, its contents. Chain level `depth` - 1 holds
  // its parent.
  Error visitTree(const std::string& path, WalkEntry& entry, size_t depth) {
    auto step = visit_(path, &entry, Error());
    if (!step) return step.error();
    if (!entry.isDir() || *step == WalkStep::Skip) return {};
    return walkDir(path, entry, depth);
  }

 private:
  // Makes the directory `entry` the deepest level of the chain; 0 or an errno.
  int enter(const std::string& path, const WalkEntry& entry, size_t depth) {
    if (depth > 0) return chain_.push(entry.name);
    if (rootFd_ >= 0) {
      // The chain owns the handles it is given, so it gets a duplicate and the caller's own stays
      // open.
      int fd = ::fcntl(rootFd_, F_DUPFD_CLOEXEC, 0);
      if (fd < 0) return errno;
      chain_.reset(Fd(fd));
      return 0;
    }
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    // A root replaced by a link after walk queried it then fails to open instead of being
    // followed.
    if (rootLink_ == RootLink::Keep) flags |= O_NOFOLLOW;
    int fd = ::open(path.c_str(), flags);
    if (fd < 0 && errno == ENAMETOOLONG) {
      int code = longPathAt(
          path, [&](int dir, const char* name) { return fd = ::openat(dir, name, flags); });
      if (code != 0) return code;
    }
    if (fd < 0) return errno;
    chain_.reset(Fd(fd));
    return 0;
  }

  Error walkDir(const std::string& path, WalkEntry& entry, size_t depth) {
    int opened = enter(path, entry, depth);
    std::expected<std::vector<Listed>, int> names = std::unexpected(opened);
    if (opened == 0) {
      int fd = chain_.fd();
      names = fd < 0 ? std::unexpected(errno) : readNames(fd);
    }
    if (!names) {
      // The unreadable folder is already on the chain and has to leave it before the next sibling
      // is entered from the parent.
      if (opened == 0 && depth > 0) chain_.popTo(depth - 1);
      auto step = visit_(path, &entry, errnoError(Op::Open, path, names.error()));
      if (!step) return step.error();
      return {};
    }
    std::vector<struct stat> statuses;
    std::vector<int> errs;
    // Has to come before the loop, which moves the names out of the list. If no handle is to be
    // had, statuses stays empty and each child's lstat asks for itself.
    if (prefetch_ == Prefetch::Status) fetchStatus(*names, statuses, errs);
    Error result;
    WalkEntry child;
    std::string childPath;
    child.path = &childPath;
    // Below the root paths are already clean, so joining is plain concatenation.
    std::string prefix = depth == 0 ? path::clean(path) : path;
    // Children of "." are shown as "a", not "./a"; "/" already ends in a slash and gives "/etc",
    // while "src" becomes "src/" and gives "src/a".
    if (prefix == ".")
      prefix.clear();
    else if (prefix.back() != '/')
      prefix.push_back('/');
    for (size_t i = 0; i < names->size(); ++i) {
      Listed& n = (*names)[i];
      childPath = prefix;
      childPath += n.name;
      child.name = std::move(n.name);
      child.type = n.type;
      // One WalkEntry and one path string serve all the children, so a visitor must copy what it
      // wants to keep. The handle is asked for anew because the previous child's subtree may have
      // changed the chain.
      child.parentFd = chain_.fdAt(depth);
      if (!statuses.empty()) {
        child.known = errs[i] ? nullptr : &statuses[i];
        child.knownErr = errs[i];
      }
      result = visitTree(childPath, child, depth + 1);
      if (result) break;
    }
    // A folder at depth 3 drops back to level 2, its parent, from which the next sibling is
    // opened; the root has no parent to return to.
    if (depth > 0) chain_.popTo(depth - 1);
    return result;
  }

  void fetchStatus(const std::vector<Listed>& names, std::vector<struct stat>& out,
                   std::vector<int>& errs) {
    // One batch per thread, set up once: measuring many small finds would otherwise pay for it
    // again and again.
    thread_local StatBatch batch;
    int fd = chain_.fd();
    if (fd < 0) return;
    std::vector<const char*> ptrs;
    ptrs.reserve(names.size());
    for (const Listed& n : names) ptrs.push_back(n.name.c_str());
    batch.run(fd, ptrs, out, errs);
  }

  const WalkVisitor& visit_;
  RootLink rootLink_;
  Prefetch prefetch_;
  int rootFd_;
  DirChain chain_;
};

}  // namespace

Error walk(const std::string& root, const WalkVisitor& visit, RootLink rootLink, Prefetch prefetch,
           Mounts mounts) {
  struct stat st {};
  int rc = rootLink == RootLink::Follow ? ::stat(root.c_str(), &st) : ::lstat(root.c_str(), &st);
  if (rc != 0 && errno == ENAMETOOLONG) {
    int flags = rootLink == RootLink::Follow ? 0 : AT_SYMLINK_NOFOLLOW;
    int code = longPathAt(
        root, [&](int dir, const char* name) { return ::fstatat(dir, name, &st, flags); });
    rc = code == 0 ? 0 : -1;
    // Closing the parent's handle may have touched errno, so the code that longPathAt returned is
    // put back for the error below.
    errno = code;
  }
  if (rc != 0) {
    Error err = errnoError(Op::Stat, root, errno);
    auto step = visit(root, nullptr, err);
    if (!step) return step.error();
    return {};
  }
  WalkEntry entry;
  entry.name = path::base(root);
  // For a followed link this is the target's type, so the folder is entered, while lstat() on the
  // entry still reports the link.
  entry.type = st.st_mode & S_IFMT;
  entry.path = &root;
  return Walker(visit, rootLink, prefetch, mounts).visitTree(root, entry, 0);
}

Error walkOpen(int fd, const std::string& root, const WalkVisitor& visit, Prefetch prefetch,
               Mounts mounts) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    auto step = visit(root, nullptr, errnoError(Op::Stat, root, errno));
    return step ? Error() : step.error();
  }
  WalkEntry entry;
  entry.name = path::base(root);
  entry.type = st.st_mode & S_IFMT;
  entry.path = &root;
  // RootLink::Keep has no effect here: enter duplicates fd and returns before it looks at that
  // setting.
  return Walker(visit, RootLink::Keep, prefetch, mounts, fd).visitTree(root, entry, 0);
}

}  // namespace kelvo::base
