/*
 * Turns relative paths into open folders while reusing the ones already open. parentOf and dirOf
 * both lead to openTo, which opens the root on first use, drops the levels that are not on the way
 * to the wanted folder, and opens the rest one element at a time through push. chain_ and rels_
 * must change together, one relative path for each level. The descriptors handed out belong to the
 * chain: callers must not close them, and a later lookup may.
 */
#include "base/tree_cursor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/fs.h"
#include "base/path.h"

namespace kelvo::base {

namespace {

constexpr mode_t kMadeMode = 0755;

bool isAncestor(std::string_view dir, std::string_view rel) {
  // The separator check keeps "a/b" from passing as a folder on the way to "a/bc".
  return dir.empty() || rel == dir ||
         (rel.size() > dir.size() && rel.substr(0, dir.size()) == dir && rel[dir.size()] == '/');
}

}  // namespace

std::string TreeCursor::pathOf(std::string_view rel) const {
  return path::below(root_, rel);
}

int TreeCursor::openRoot(Error& err) {
  if (!chain_.empty()) return chain_.fdAt(0);
  if (missing_ == Missing::Create && (err = mkdirAll(root_, kMadeMode))) return -1;
  // The root alone may be a link: the user chose it by that name.
  int fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    err = errnoError(Op::Open, root_, errno);
    return -1;
  }
  chain_.reset(Fd(fd));
  rels_.assign(1, "");
  return fd;
}

void TreeCursor::adoptRoot(int fd) {
  // The chain closes what it holds, so it gets a duplicate and the caller's descriptor stays the
  // caller's.
  int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) return;  // the root is then opened by name, and checked like any open
  chain_.reset(Fd(own));
  rels_.assign(1, "");
}

int TreeCursor::parentOf(std::string_view rel, Error& err) {
  return openTo(path::relParent(rel), err);
}

int TreeCursor::dirOf(std::string_view rel, Error& err) {
  return openTo(rel, err);
}

int TreeCursor::push(const std::string& name, Op& op) {
  // `op` keeps the caller's value here, so a failure is reported as one of opening.
  if (missing_ == Missing::Fail) return chain_.push(name);
  int parent = chain_.fd();
  if (parent < 0) return errno;
  // A tree that is written to is never held across another mount, whatever `mounts` says.
  Descent way = descend(parent, std::vector<std::string>{name}, MakeMissing{kMadeMode, {}});
  if (!way.fd) {
    op = way.op;
    return way.err;
  }
  chain_.push(name, std::move(way.fd));
  return 0;
}

int TreeCursor::openTo(std::string_view dir, Error& err) {
  if (openRoot(err) < 0) return -1;
  // Level 0 is the root and always stays. With "a/b/c" open and "a/d" wanted, the root and "a" are
  // kept and only "d" is opened.
  size_t keep = 1;
  while (keep < rels_.size() && isAncestor(rels_[keep], dir)) ++keep;
  chain_.popTo(keep - 1);
  rels_.resize(keep);
  while (rels_.back().size() < dir.size()) {
    const std::string& at = rels_.back();
    size_t start = at.empty() ? 0 : at.size() + 1;
    size_t end = dir.find('/', start);
    if (end == std::string_view::npos) end = dir.size();
    std::string next(dir.substr(0, end));
    // Stored names are keyed by the whole path, so `next` is looked up, while rels_ keeps the path
    // as the caller addresses it.
    std::string name(names_ ? names_->leafOf(next) : dir.substr(start, end - start));
    Op op = Op::Open;
    int code = push(name, op);
    if (op == Op::MakeFolder) {
      err = errnoError(Op::MakeFolder, pathOf(next), code);
      return -1;
    }
    if (code == EXDEV) {
      err = Error::make(ErrorKind::MountNotWritten, {pathOf(next)}, EXDEV);
      return -1;
    }
    if (code != 0) {
      // ELOOP: a link stands where a folder belongs, and it is not followed.
      err = errnoError(Op::Open, pathOf(next), code == ELOOP ? ENOTDIR : code);
      return -1;
    }
    rels_.push_back(std::move(next));
    if (check) {
      if ((err = check(chain_.fd(), pathOf(rels_.back())))) {
        // A refused folder leaves the chain again; otherwise the next lookup would reuse it
        // without running the check.
        chain_.popTo(chain_.depth() - 1);
        rels_.pop_back();
        return -1;
      }
    }
  }
  int fd = chain_.fd();
  if (fd < 0) err = errnoError(Op::Open, pathOf(dir), errno);
  return fd;
}

}  // namespace kelvo::base
