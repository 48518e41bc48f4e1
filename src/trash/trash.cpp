#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/format.h"
#include "base/fs.h"
#include "base/path.h"
#include "base/remove.h"
#include "base/walk.h"
#include "trash/trash_internal.h"

namespace kelvo::trash {

using base::Error;

std::expected<std::string, Error> uniqueName(
    const std::string& dir, const std::string& base,
    const std::function<bool(const std::string& name)>& alsoTaken) {
  for (int n = 1; n <= kMaxCandidates; ++n) {
    std::string name = n == 1 ? base : base::format("%s %d", base.c_str(), n);
    std::string candidate = base::path::join(dir, name);
    struct stat st {};
    bool free = ::lstat(candidate.c_str(), &st) != 0 && errno == ENOENT;
    if (free && !(alsoTaken && alsoTaken(name))) return candidate;
  }
  return std::unexpected(Error::make(base::format("no free name for %s in %s after %d tries",
                                                  base.c_str(), dir.c_str(), kMaxCandidates)));
}

namespace {

Error copyFile(const std::string& src, const std::string& dst, mode_t perm) {
  int in = ::open(src.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) return base::errnoError("open", src, errno);
  Error err;
  int out = ::open(dst.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, perm);
  if (out < 0) {
    err = base::errnoError("open", dst, errno);
  } else {
    err = base::copyContents(in, src, out, dst);
    if (::close(out) != 0 && !err) err = base::errnoError("close", dst, errno);
  }
  ::close(in);
  return err;
}

Error makeDir(const std::string& dst, mode_t perm) {
  if (::mkdir(dst.c_str(), perm) == 0) return {};
  int e = errno;
  struct stat st {};
  if (e == EEXIST && ::lstat(dst.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
  return base::errnoError("mkdir", dst, e);
}

Error copyLink(const std::string& src, const std::string& dst) {
  auto target = base::readLink(src);
  if (!target) return target.error();
  if (::symlink(target->c_str(), dst.c_str()) != 0) {
    return base::errnoError2("symlink", *target, dst, errno);
  }
  return {};
}

}  // namespace

Error copyRecursive(const std::string& src, const std::string& dst) {
  return base::walk(
      src,
      [&](const std::string& p, const base::WalkEntry* e, const Error& err) -> base::WalkResult {
        if (err) return std::unexpected(err);
        auto rel = base::path::rel(src, p);
        if (!rel) return std::unexpected(rel.error());
        std::string target = base::path::join(dst, *rel);
        Error step;
        if (e->isLink()) {
          step = copyLink(p, target);
        } else if (e->isDir() || e->isRegular()) {
          auto st = e->lstat();
          if (!st) return std::unexpected(st.error());
          mode_t perm = st->st_mode & 0777;
          step = e->isDir() ? makeDir(target, perm) : copyFile(p, target, perm);
        }
        if (step) return std::unexpected(step);
        return base::WalkStep::Continue;
      });
}

Error moveOrCopy(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) == 0) return {};
  int e = errno;
  if (e != EXDEV) return base::errnoError2("rename", from, to, e);
  if (Error err = copyRecursive(from, to)) return err;
  return base::removeAll(from);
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
