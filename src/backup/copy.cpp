// The operations on one destination entry. Every write goes through the open folder of a spot,
// reached without following a link; contents go to a temporary entry that is renamed into place.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "backup/internal.h"
#include "base/fs.h"
#include "base/remove.h"

namespace kelvo::backup {

using base::Error;

namespace {

constexpr int64_t kTimeSlackNs = 2'000'000'000;

std::string nameOf(std::string_view rel) {
  return std::string(base::path::relName(rel));
}

struct timespec mtimeOf(const srcEntry& e) {
  return {static_cast<time_t>(e.info.mtimeSec), static_cast<long>(e.info.mtimeNsec)};
}

// Makes room for a new entry of another kind: a folder only when the caller allows it (it takes
// a whole tree with it). Other entries are replaced by the rename itself.
Error clearFolder(const Spot& dst, Replace replace, const base::RemoveGuard& guard) {
  if (!dst.exists || !S_ISDIR(dst.st.st_mode)) return {};
  if (Error refused = refusal(dst, replace)) return refused;
  return base::removeAllAt(dst.dir, dst.name, dst.shown, &guard);
}

// Renames the temporary entry `tmp` over the spot; on failure the temporary entry goes.
Error renameIntoPlace(const Spot& dst, const std::string& tmp, Replace replace,
                      const base::RemoveGuard& guard) {
  Error err = clearFolder(dst, replace, guard);
  if (!err && ::renameat(dst.dir, tmp.c_str(), dst.dir, dst.name.c_str()) != 0) {
    err = base::errnoError2("rename", dst.shown + "/../" + tmp, dst.shown, errno);
  }
  if (err) ::unlinkat(dst.dir, tmp.c_str(), 0);
  return err;
}

}  // namespace

Error refusal(const Spot& dst, Replace replace) {
  if (!dst.exists || !S_ISDIR(dst.st.st_mode) || replace == Replace::Folders) return {};
  return Error::make(dst.shown + ": 目标位置是一个文件夹，只有开启删除选项时才会替换");
}

bool sameLink(base::TreeCursor& src, const Spot& dst, const srcEntry& e) {
  if (!dst.exists || !S_ISLNK(dst.st.st_mode)) return false;
  FileInfo d = FileInfo::of(dst.st);
  if (d.mtimeSec != e.info.mtimeSec || d.mtimeNsec != e.info.mtimeNsec) return false;
  Error err;
  int dir = src.parentOf(e.rel, err);
  if (dir < 0) return false;
  auto target = base::readLinkAt(dir, nameOf(e.rel), src.pathOf(e.rel));
  auto old = base::readLinkAt(dst.dir, dst.name, dst.shown);
  return target && old && *target == *old;
}

std::expected<Spot, Error> spotOf(base::TreeCursor& tree, std::string_view rel,
                                  const Known* known) {
  Spot s;
  s.shown = tree.pathOf(rel);
  s.name = nameOf(rel);
  Error err;
  s.dir = tree.parentOf(rel, err);
  if (s.dir < 0) return std::unexpected(err);
  int code = 0;
  if (known) {
    code = known->err;
    if (!code) s.st = known->st;
  } else if (::fstatat(s.dir, s.name.c_str(), &s.st, AT_SYMLINK_NOFOLLOW) != 0) {
    code = errno;
  }
  if (code == 0) {
    s.exists = true;
  } else if (code != ENOENT) {
    return std::unexpected(base::errnoError("lstat", s.shown, code));
  }
  return s;
}

std::expected<int, Error> openSource(base::TreeCursor& src, const srcEntry& e) {
  std::string shown = src.pathOf(e.rel);
  // A pipe without a writer would block the open for ever; devices and sockets are no files either.
  if (!e.info.isRegular()) return std::unexpected(Error::make(shown + ": not a regular file"));
  Error err;
  int dir = src.parentOf(e.rel, err);
  if (dir < 0) return std::unexpected(err);
  int fd = ::openat(dir, nameOf(e.rel).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::unexpected(base::errnoError("open", shown, errno));
  // Still a regular file once open, where O_NONBLOCK changes nothing and may stay.
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::unexpected(Error::make(shown + ": not a regular file"));
  }
  return fd;
}

std::expected<Decision, Error> sameFile(base::TreeCursor& src, const Spot& dst, const srcEntry& e,
                                        Verify verify) {
  if (!dst.exists || !S_ISREG(dst.st.st_mode)) return Decision::Copy;
  FileInfo d = FileInfo::of(dst.st);
  if (d.size != e.info.size) return Decision::Copy;
  int64_t diff = (d.mtimeSec - e.info.mtimeSec) * 1'000'000'000 + (d.mtimeNsec - e.info.mtimeNsec);
  if (diff > kTimeSlackNs || diff < -kTimeSlackNs) return Decision::Copy;
  if (verify == Verify::Hash) {
    auto in = openSource(src, e);
    if (!in) return std::unexpected(in.error());
    auto a = hashFd(*in, src.pathOf(e.rel));
    ::close(*in);
    if (!a) return std::unexpected(a.error());
    int fd = ::openat(dst.dir, dst.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::unexpected(base::errnoError("open", dst.shown, errno));
    auto b = hashFd(fd, dst.shown);
    ::close(fd);
    if (!b) return std::unexpected(b.error());
    if (*a != *b) return Decision::Copy;
  }
  return d.perm() == e.info.perm() ? Decision::Same : Decision::ModeOnly;
}

Error copyFile(base::TreeCursor& src, const Spot& dst, const srcEntry& e,
               const base::CancelToken& cancel, Replace replace, const base::RemoveGuard& guard,
               std::optional<mode_t> umask) {
  if (Error refused = refusal(dst, replace)) return refused;  // before anything is read
  auto in = openSource(src, e);
  if (!in) return in.error();
  auto poll = [&]() -> Error { return cancel.cancelled() ? ErrCancelled : Error(); };
  std::string tmp;
  Error err;
  do {
    tmp = base::tempName();
    err = base::copyFileAt(*in, src.pathOf(e.rel), dst.dir, tmp, dst.shown, e.info.perm(),
                           mtimeOf(e), poll, umask);
  } while (err.code() == EEXIST);
  ::close(*in);
  if (err) return err;
  return renameIntoPlace(dst, tmp, replace, guard);
}

Error copyLink(base::TreeCursor& src, const Spot& dst, const srcEntry& e, Replace replace,
               const base::RemoveGuard& guard) {
  if (sameLink(src, dst, e)) return {};
  Error err;
  int dir = src.parentOf(e.rel, err);
  if (dir < 0) return err;
  auto target = base::readLinkAt(dir, nameOf(e.rel), src.pathOf(e.rel));
  if (!target) return target.error();
  const struct timespec times[2] = {mtimeOf(e), mtimeOf(e)};
  std::string tmp = base::tempName();
  while (::symlinkat(target->c_str(), dst.dir, tmp.c_str()) != 0) {
    if (errno != EEXIST) return base::errnoError2("symlink", *target, dst.shown, errno);
    tmp = base::tempName();
  }
  ::utimensat(dst.dir, tmp.c_str(), times, AT_SYMLINK_NOFOLLOW);
  return renameIntoPlace(dst, tmp, replace, guard);
}

Error fixMode(const Spot& dst, const srcEntry& e) {
  if (::fchmodat(dst.dir, dst.name.c_str(), e.info.perm(), AT_SYMLINK_NOFOLLOW) == 0) return {};
  // Without a way to change a mode without following a link, the spot was just seen to be a file.
  if ((errno == ENOTSUP || errno == ENOSYS) &&
      ::fchmodat(dst.dir, dst.name.c_str(), e.info.perm(), 0) == 0) {
    return {};
  }
  return base::errnoError("chmod", dst.shown, errno);
}

std::expected<bool, Error> makeDir(const Spot& dst, const srcEntry& e) {
  constexpr mode_t kWritable = 0700;
  if (dst.exists && S_ISDIR(dst.st.st_mode)) {
    FileInfo d = FileInfo::of(dst.st);
    if ((d.perm() & kWritable) != kWritable &&
        ::fchmodat(dst.dir, dst.name.c_str(), d.perm() | kWritable, 0) != 0) {
      return std::unexpected(base::errnoError("chmod", dst.shown, errno));
    }
    return d.perm() != e.info.perm() || (d.perm() & kWritable) != kWritable ||
           d.mtimeSec != e.info.mtimeSec || d.mtimeNsec != e.info.mtimeNsec;
  }
  // A file, link or other entry where the source now has a folder: the folder takes its place.
  if (dst.exists && ::unlinkat(dst.dir, dst.name.c_str(), 0) != 0 && errno != ENOENT) {
    return std::unexpected(base::errnoError("unlinkat", dst.shown, errno));
  }
  if (::mkdirat(dst.dir, dst.name.c_str(), kWritable) != 0) {
    return std::unexpected(base::errnoError("mkdir", dst.shown, errno));
  }
  return true;
}

Error finishDir(base::TreeCursor& dst, const srcEntry& e) {
  Error err;
  int fd = dst.dirOf(e.rel, err);
  if (fd < 0) return err;
  const struct timespec times[2] = {mtimeOf(e), mtimeOf(e)};
  if (::fchmod(fd, e.info.perm()) != 0) return base::errnoError("chmod", dst.pathOf(e.rel), errno);
  if (::futimens(fd, times) != 0) return base::errnoError("chtimes", dst.pathOf(e.rel), errno);
  return {};
}

}  // namespace kelvo::backup
