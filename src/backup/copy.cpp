#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "backup/dst_tree.h"
#include "backup/internal.h"
#include "base/fs.h"
#include "base/path.h"
#include "base/remove.h"

namespace kelvo::backup {

using base::Error;

namespace {

constexpr mode_t kParentMode = 0755;
constexpr int64_t kTimeSlackNs = 2'000'000'000;

std::string nameOf(std::string_view rel) {
  size_t slash = rel.rfind('/');
  return std::string(slash == std::string_view::npos ? rel : rel.substr(slash + 1));
}

// Removes whatever is at `name` in `dirFd` when it is a link (or, with `anyKind`, anything).
Error clearSpot(int dirFd, const std::string& name, const std::string& shown, bool anyKind) {
  struct stat st {};
  if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? Error() : base::errnoError("lstat", shown, errno);
  }
  if (!anyKind && !S_ISLNK(st.st_mode)) return {};
  return base::removeAllAt(dirFd, name, shown);
}

}  // namespace

std::expected<bool, Error> sameHash(const std::string& src, int dstDir, const std::string& name,
                                    const std::string& shown) {
  auto a = hashFile(src);
  if (!a) return std::unexpected(a.error());
  int fd = ::openat(dstDir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::unexpected(base::errnoError("open", shown, errno));
  auto b = hashFd(fd, shown);
  ::close(fd);
  if (!b) return std::unexpected(b.error());
  return *a == *b;
}

std::expected<bool, Error> sameFile(const std::string& src, DstTree& dst, const srcEntry& e,
                                    Verify verify) {
  // Nothing is created for a look: a missing root simply means a missing file.
  if (dst.rootMissing()) return false;
  struct stat st {};
  Error err;
  int dir = dst.parentOf(e.rel, kParentMode, err);
  if (dir < 0) return std::unexpected(err);
  std::string name = nameOf(e.rel);
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return false;
    return std::unexpected(base::errnoError("lstat", dst.pathOf(e.rel), errno));
  }
  if (!S_ISREG(st.st_mode)) return false;
  FileInfo d = FileInfo::of(st);
  if (d.size != e.info.size) return false;
  int64_t diff = (d.mtimeSec - e.info.mtimeSec) * 1'000'000'000 + (d.mtimeNsec - e.info.mtimeNsec);
  if (diff > kTimeSlackNs || diff < -kTimeSlackNs) return false;
  if (verify == Verify::Hash) return sameHash(src, dir, name, dst.pathOf(e.rel));
  return true;
}

Error copyFile(const std::string& src, DstTree& dst, const srcEntry& e,
               const std::function<bool()>& cancel) {
  // A pipe without a writer would block the open for ever; devices and sockets are no files either.
  if (!e.info.isRegular()) return Error::make(src + ": not a regular file");
  Error err;
  int dir = dst.parentOf(e.rel, kParentMode, err);
  if (dir < 0) return err;
  std::string name = nameOf(e.rel), shown = dst.pathOf(e.rel);
  int in = ::open(src.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (in < 0) return base::errnoError("open", src, errno);
  struct stat inSt {};
  if (::fstat(in, &inSt) != 0 || !S_ISREG(inSt.st_mode)) {
    ::close(in);
    return Error::make(src + ": not a regular file");
  }
  ::fcntl(in, F_SETFL, 0);
  if ((err = clearSpot(dir, name, shown, false))) {
    ::close(in);
    return err;
  }
  int out = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                     e.info.perm());
  if (out < 0) {
    err = base::errnoError("open", shown, errno);
    ::close(in);
    return err;
  }
  err = base::copyContents(in, src, out, shown,
                           [&]() -> Error { return cancel && cancel() ? ErrCancelled : Error(); });
  ::close(in);
  struct timespec times[2] = {{static_cast<time_t>(e.info.mtimeSec), e.info.mtimeNsec},
                              {static_cast<time_t>(e.info.mtimeSec), e.info.mtimeNsec}};
  Error timeErr;
  if (!err && ::futimens(out, times) != 0) timeErr = base::errnoError("chtimes", shown, errno);
  if (::close(out) != 0 && !err) err = base::errnoError("close", shown, errno);
  if (err) {
    ::unlinkat(dir, name.c_str(), 0);
    return err;
  }
  return timeErr;
}

Error copyLink(const std::string& src, DstTree& dst, const srcEntry& e,
               const std::function<bool()>& cancel) {
  if (cancel && cancel()) return ErrCancelled;
  auto target = base::readLink(src);
  if (!target) return target.error();
  Error err;
  int dir = dst.parentOf(e.rel, kParentMode, err);
  if (dir < 0) return err;
  std::string name = nameOf(e.rel), shown = dst.pathOf(e.rel);
  if ((err = clearSpot(dir, name, shown, true))) return err;
  if (::symlinkat(target->c_str(), dir, name.c_str()) != 0) {
    return base::errnoError2("symlink", *target, shown, errno);
  }
  return {};
}

Error makeDir(DstTree& dst, const srcEntry& e) {
  Error err;
  int dir = dst.parentOf(e.rel, e.info.perm(), err);
  if (dir < 0) return err;
  std::string name = nameOf(e.rel), shown = dst.pathOf(e.rel);
  struct stat st {};
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) return {};
  if ((err = clearSpot(dir, name, shown, false))) return err;
  if (::mkdirat(dir, name.c_str(), e.info.perm()) == 0) return {};
  int code = errno;
  if (code == EEXIST && ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISDIR(st.st_mode)) {
    return {};
  }
  return base::errnoError("mkdir", shown, code == EEXIST ? ENOTDIR : code);
}

}  // namespace kelvo::backup
