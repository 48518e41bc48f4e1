/*
 * Creates folders, copies and replaces files, renames without overwriting and reads small files
 * and links, mostly relative to an open folder's descriptor. Failures come back as an Error naming
 * the operation and a path meant for display. New files are opened with O_EXCL, filled, given
 * their bits and closed, and a failure after the open unlinks them again. The first error is kept,
 * so a later failing step never hides the cause. replaceFileAt builds on tempName and puts the
 * finished file in place by a rename.
 */
#include "base/fs.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <vector>

#include "base/fd.h"
#include "base/path.h"

namespace kelvo::base {

Error mkdirAll(const std::string& dir, mode_t mode) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return errnoError(Op::MakeFolder, dir, ENOTDIR);
  }
  std::string up = path::parent(dir);
  // The recursion ends at an existing folder, or where path::parent gives back its own argument.
  if (up != dir) {
    if (Error e = mkdirAll(up, mode)) return e;
  }
  if (::mkdir(dir.c_str(), mode) != 0) {
    int e = errno;
    // Another process may have made the folder since the first stat, which counts as success. The
    // errno of mkdir is saved above because this stat can overwrite it.
    if (e == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return errnoError(Op::MakeFolder, dir, e);
  }
  return {};
}

namespace {
constexpr std::string_view kTempPrefix = ".kelvo-tmp-";
}

std::string tempName() {
  // One generator per thread, so that concurrent callers need no lock.
  thread_local std::mt19937_64 rng{std::random_device{}()};
  static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string name(kTempPrefix);
  uint64_t bits = rng();
  // Twelve base-36 digits span about 4.7e18 values, which 64 random bits cover.
  for (int i = 0; i < 12; ++i, bits /= 36) name.push_back(digits[bits % 36]);
  return name;
}

bool isTempName(std::string_view name) {
  return name.starts_with(kTempPrefix);
}

Error renameNoReplace(int fromDir, const std::string& from, int toDir, const std::string& to,
                      const std::string& shown) {
#if defined(__linux__)
  int rc = ::renameat2(fromDir, from.c_str(), toDir, to.c_str(), RENAME_NOREPLACE);
#elif defined(__APPLE__)
  int rc = ::renameatx_np(fromDir, from.c_str(), toDir, to.c_str(), RENAME_EXCL);
#else
  // Sets errno so that the fallback below takes over on other platforms.
  int rc = (errno = ENOSYS, -1);
#endif
  // File systems that cannot refuse to replace (FUSE drivers such as exFAT's and NTFS's) are
  // asked first: a small window, where there is no other way.
  if (rc != 0 && (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP)) {
    struct stat st {};
    // Without following links, so that even a dangling link at the target counts as taken and
    // gives EEXIST.
    rc = ::fstatat(toDir, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0
             ? (errno = EEXIST, -1)
             : ::renameat(fromDir, from.c_str(), toDir, to.c_str());
  }
  if (rc != 0) return errnoError2(Op::Rename, from, shown, errno);
  return {};
}

Error renameNoReplace(int dirFd, const std::string& from, const std::string& to,
                      const std::string& shown) {
  return renameNoReplace(dirFd, from, dirFd, to, shown);
}

struct timespec mtimeOf(const struct stat& st) {
#ifdef __APPLE__
  return st.st_mtimespec;
#else
  return st.st_mtim;
#endif
}

struct timespec ctimeOf(const struct stat& st) {
#ifdef __APPLE__
  return st.st_ctimespec;
#else
  return st.st_ctim;
#endif
}

bool sameFileState(const struct stat& a, const struct stat& b) {
  struct timespec ma = mtimeOf(a), mb = mtimeOf(b);
  struct timespec ca = ctimeOf(a), cb = ctimeOf(b);
  // The change time also catches a rewrite of equal length whose modification time was set back
  // afterwards.
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         ma.tv_sec == mb.tv_sec && ma.tv_nsec == mb.tv_nsec && ca.tv_sec == cb.tv_sec &&
         ca.tv_nsec == cb.tv_nsec;
}

std::optional<mode_t> currentUmask() {
#ifdef __linux__
  // The umask call can only tell the mask by setting a new one, which would affect files other
  // threads create meanwhile. The field is octal: "0022" is read as 18. Without such a line the
  // result is nullopt.
  FILE* f = std::fopen("/proc/self/status", "re");
  if (!f) return std::nullopt;
  char line[256];
  std::optional<mode_t> mask;
  while (std::fgets(line, sizeof line, f)) {
    unsigned value = 0;
    if (std::sscanf(line, "Umask: %o", &value) == 1) {
      mask = static_cast<mode_t>(value);
      break;
    }
  }
  std::fclose(f);
  return mask;
#else
  return std::nullopt;
#endif
}

Error copyFileAt(int in, const std::string& inShown, int dirFd, const std::string& name,
                 const std::string& shown, mode_t perm, const struct timespec& mtime,
                 const ChunkHook& afterChunk, std::optional<mode_t> umask) {
  struct stat st {};
  if (::fstat(in, &st) != 0) return errnoError(Op::Stat, inShown, errno);
  Fd out(::openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, perm));
  // Returns without unlinking, since an entry that was already there is not ours to remove.
  if (!out) return errnoError(Op::Open, shown, errno);
  Error err = copyData(in, inShown, out.get(), shown, st, afterChunk);
  const struct timespec times[2] = {mtime, mtime};
  // The mask took nothing away if it shares no bit with perm: 0644 under 0022 is exact, 0664 loses
  // 0020 and needs the fchmod. An unknown mask counts as inexact.
  bool exact = umask && (perm & *umask) == 0;
  if (!err && !exact && ::fchmod(out.get(), perm) != 0) {
    err = errnoError(Op::SetMode, shown, errno);
  }
  // Comes after the data, because each write would move the modification time again.
  if (!err && ::futimens(out.get(), times) != 0) err = errnoError(Op::SetTimes, shown, errno);
  if (int closeErr = out.close(); closeErr != 0 && !err) err = errnoError(Op::Close, shown, closeErr);
  if (err) ::unlinkat(dirFd, name.c_str(), 0);
  return err;
}

bool refusesBits(int err) {
  // ENOTSUP and EOPNOTSUPP are one number on Linux but two on macOS.
  return err == ENOSYS || err == ENOTSUP || err == EOPNOTSUPP || err == EPERM;
}

Error replaceFileAt(int dirFd, const std::string& name, const std::string& text, mode_t mode,
                    const std::string& shown) {
  std::string tmp = tempName();
  // Starts at 0600 so that no other user can open the text before the final bits are set. Being in
  // the same folder keeps the rename within one directory.
  Fd fd(::openat(dirFd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return errnoError(Op::Open, shown, errno);
  Error err;
  for (size_t done = 0; !err && done < text.size();) {
    ssize_t n = ::write(fd.get(), text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) err = errnoError(Op::Write, shown, errno);
    // A short write advances by what was taken and the loop sends the rest; a failed one adds
    // nothing and ends the loop through err.
    done += n > 0 ? static_cast<size_t>(n) : 0;
  }
  // A drive that cannot be given bits (a FUSE FAT driver says ENOSYS) keeps the file as made.
  if (!err && ::fchmod(fd.get(), mode) != 0 && !refusesBits(errno)) {
    err = errnoError(Op::SetMode, shown, errno);
  }
  // Must come before the rename, or a crash could leave the name on a file whose data never
  // reached the drive.
  if (!err && ::fsync(fd.get()) != 0) err = errnoError(Op::Sync, shown, errno);
  if (int closeErr = fd.close(); closeErr != 0 && !err) err = errnoError(Op::Close, shown, closeErr);
  if (!err && ::renameat(dirFd, tmp.c_str(), dirFd, name.c_str()) != 0) {
    err = errnoError(Op::Rename, shown, errno);
  }
  if (err) ::unlinkat(dirFd, tmp.c_str(), 0);
  return err;
}

std::expected<std::string, Error> readLinkAt(int dirFd, const std::string& name,
                                             const std::string& shown) {
  std::string target(256, '\0');
  for (;;) {
    ssize_t n = ::readlinkat(dirFd, name.c_str(), target.data(), target.size());
    if (n < 0) return std::unexpected(errnoError(Op::ReadLink, shown, errno));
    // readlinkat cuts silently, so only a result shorter than the buffer is known to be whole: a
    // target of exactly 256 bytes is read again with 512.
    if (static_cast<size_t>(n) < target.size()) {
      target.resize(static_cast<size_t>(n));
      return target;
    }
    target.resize(target.size() * 2);  // possibly cut short: read again with more room
  }
}

std::string readSmallAt(int dirFd, const std::string& name, size_t max) {
  Fd fd(::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return "";
  std::string text;
  struct stat st {};
  // Checked on the open descriptor, so the type and size belong to the very file that is read.
  if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<size_t>(st.st_size) <= max) {
    text.resize(static_cast<size_t>(st.st_size));
    ssize_t n = ::read(fd.get(), text.data(), text.size());
    // Trims to what the single read delivered; a failed read gives "", the same as a missing file.
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
  }
  return text;
}

}  // namespace kelvo::base
