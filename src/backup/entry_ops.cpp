#include "backup/entry_ops.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/copy_data.h"
#include "base/dir_names.h"
#include "base/fd.h"
#include "base/fs.h"
#include "base/remove.h"
#include "base/volume.h"
#include "base/xattr.h"

namespace kelvo::backup {

using base::Error;

std::function<void(std::string_view rel, int attempt)> testAfterChunk;

namespace {

// Copies made again, at most, when the source changes while it is copied.
constexpr int kAttempts = 3;
// A big file is sent on its way to the device every this many bytes while the run goes on, so that
// the flush at the end waits for less; small files are left to the flush, which writes them
// together.
constexpr int64_t kWriteBackFrom = 8 << 20;

// An entry's place in the destination: its open folder, its name, and what is there now (one
// status query, links not followed).
struct Spot {
  int dir = -1;
  std::string name;
  std::string shown;
  bool exists = false;
  struct stat st {};
};

// With `step`, what stands at the spot is not asked for where the step found nothing: the write
// then refuses to replace anything, which checks the same at no extra cost.
std::expected<Spot, Error> spotOf(base::TreeCursor& tree, std::string_view rel,
                                  const Step* step = nullptr) {
  Spot s;
  s.shown = tree.pathOf(rel);
  s.name = std::string(tree.leafOf(rel));
  Error err;
  s.dir = tree.parentOf(rel, err);
  if (s.dir < 0) return std::unexpected(err);
  if (step && step->found == 0) return s;
  if (::fstatat(s.dir, s.name.c_str(), &s.st, AT_SYMLINK_NOFOLLOW) == 0) {
    s.exists = true;
  } else if (errno != ENOENT) {
    return std::unexpected(base::errnoError(base::Op::Stat, s.shown, errno));
  }
  return s;
}

Error changedSincePlan(const std::string& shown) {
  return Error::make(ErrorKind::DestinationChanged, {shown});
}

// The destination still holds what the plan saw there; else nothing is written over it.
Error expectFound(const Spot& spot, const Step& s) {
  bool same = spot.exists ? s.found == ((spot.st.st_mode & S_IFMT) >> 12) &&
                                s.foundIno == static_cast<uint64_t>(spot.st.st_ino)
                          : s.found == 0;
  return same ? Error() : changedSincePlan(spot.shown);
}

struct timespec stepTime(const Step& s) {
  return {static_cast<time_t>(s.mtimeSec), static_cast<long>(s.mtimeNsec)};
}

// The source file of a step, open for reading, with its status when it was opened.
struct Source {
  base::Fd fd;
  int dir = -1;
  std::string name;
  std::string shown;
  struct stat st {};
  Error open() {
    fd.reset();
    fd.reset(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return base::errnoError(base::Op::Open, shown, errno);
    // Still a regular file once open (a pipe would have blocked a plain open for ever).
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
      return Error::make(ErrorKind::NotRegularFile, {shown});
    return {};
  }
};

Error openSource(base::TreeCursor& src, std::string_view rel, Source& out) {
  out.shown = src.pathOf(rel);
  out.name = std::string(src.leafOf(rel));
  Error err;
  out.dir = src.parentOf(rel, err);
  if (out.dir < 0) return err;
  return out.open();
}

enum class Moved { No, InPlace, Replaced };

// Whether the source changed while it was copied: through the open handle (written in place),
// or through its name (another file renamed over it, as editors save).
Moved sourceMoved(const Source& in, struct stat& now) {
  if (::fstat(in.fd.get(), &now) != 0 || !base::sameFileState(in.st, now)) return Moved::InPlace;
  struct stat named {};
  if (::fstatat(in.dir, in.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
      !base::sameFileState(in.st, named)) {
    return Moved::Replaced;
  }
  return Moved::No;
}

// Renames `tmp` to the spot's name where nothing stands there.
Error placeNew(const Spot& spot, const std::string& tmp) {
  Error err = base::renameNoReplace(spot.dir, tmp, spot.name, spot.shown);
  return err.code() == EEXIST ? changedSincePlan(spot.shown) : err;
}

// Takes what stands at the spot away for a new entry: into the history when it is kept, else
// gone (a folder with all it holds, where the step says so).
Error makeWay(OpContext& c, const Spot& spot, const Step& s) {
  if (c.history) {
    return c.history->keep(*c.historySpot, spot.dir, spot.name, s.rel, s.removedBytes);
  }
  if (S_ISDIR(spot.st.st_mode) || s.replacesFolder) {
    return base::removeAllAt(spot.dir, spot.name, spot.shown, &c.guard);
  }
  if (::unlinkat(spot.dir, spot.name.c_str(), 0) != 0 && errno != ENOENT) {
    return base::errnoError(base::Op::Remove, spot.shown, errno);
  }
  return {};
}

// Puts the finished temporary entry `tmp` in the place of `spot`, as the step says: where nothing
// stands, or over what stands there (which goes into the history when it is kept).
Error renameIntoPlace(OpContext& c, const Spot& spot, const Step& s, const std::string& tmp) {
  Error err;
  if (s.found == 0) {
    err = placeNew(spot, tmp);
  } else if (c.history || s.replacesFolder) {
    err = makeWay(c, spot, s);
    if (!err) err = placeNew(spot, tmp);
  } else if (::renameat(spot.dir, tmp.c_str(), spot.dir, spot.name.c_str()) != 0) {
    err = base::errnoError2(base::Op::Rename, tmp, spot.shown, errno);
  }
  if (err) ::unlinkat(spot.dir, tmp.c_str(), 0);
  return err;
}

// A file being written: without a name where the destination can make one and nothing stands at
// the spot yet, else under a temporary name beside it.
struct NewFile {
  base::Fd fd;
  std::string tmp;  // empty for an unnamed file
  int dir = -1;

  Error create(OpContext& c, const Spot& spot, const Step& s, mode_t perm) {
    dir = spot.dir;
    if (s.found == 0 && !c.noUnnamed.load(std::memory_order_relaxed)) {
      fd.reset(base::openUnnamed(spot.dir, perm));
      if (fd) return {};
      if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) c.noUnnamed = true;
    }
    for (;;) {
      tmp = base::tempName();
      fd.reset(::openat(spot.dir, tmp.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, perm));
      if (fd) return {};
      if (errno != EEXIST) return base::errnoError(base::Op::Open, spot.shown, errno);
    }
  }
  void discard() {
    fd.reset();
    if (!tmp.empty()) ::unlinkat(dir, tmp.c_str(), 0);
  }
  Error commit(OpContext& c, const Spot& spot, const Step& s) {
    if (tmp.empty()) {
      Error err = base::linkUnnamed(fd.get(), spot.dir, spot.name, spot.shown);
      if (err.code() == EEXIST) err = changedSincePlan(spot.shown);
      fd.reset();
      return err;
    }
    if (int closeErr = fd.close(); closeErr != 0) {
      Error err = base::errnoError(base::Op::Close, spot.shown, closeErr);
      discard();
      return err;
    }
    return renameIntoPlace(c, spot, s, tmp);
  }
};

// The bits a copy gets: the source's as it was opened, or the step's where the plan says so.
mode_t copyBits(const OpContext& c, const Step& s, const Source& in) {
  if (c.plan.StepBits || c.plan.CapModes) return s.mode & 0777;
  return in.st.st_mode & 0777;
}

// What a drive that keeps them holds beside the bits: the owner, where the run gives owners (a
// backup run by root), and the extended attributes. A drive that takes neither has them in the
// backup's record; an owner is given before the bits, which giving it may clear.
void carryOwnerAndAttributes(const OpContext& c, const Source& in, int outFd) {
  // A new file is the run's already: only another owner is given.
  if (c.plan.Owners && (in.st.st_uid != ::geteuid() || in.st.st_gid != ::getegid())) {
    (void)::fchown(outFd, in.st.st_uid, in.st.st_gid);
  }
  auto xattrs = base::readXattrsFd(in.fd.get());
  if (!xattrs) return;
  for (const auto& [key, value] : *xattrs) (void)base::writeXattrFd(outFd, key, value);
}

// The contents, exact bits and the time the source had when it was opened. With `digest`, the
// bytes are hashed as they are copied.
Error writeCopy(OpContext& c, const Step& s, const Source& in, NewFile& out, const Spot& spot,
                int attempt, StreamDigest* digest) {
  int64_t sent = 0;
  auto afterChunk = [&](int64_t covered) -> Error {
    if (c.cancel.cancelled()) return base::cancelledError();
    if (covered - sent >= kWriteBackFrom) {
      base::startWriteBack(out.fd.get());
      sent = covered;
    }
    if (testAfterChunk) testAfterChunk(s.rel, attempt);
    if (c.onChunk) c.onChunk(covered);
    return {};
  };
  int64_t size = in.st.st_size;
  base::DataSink seen = [digest](int64_t at, const char* data, size_t n) { digest->see(at, data, n); };
  if (Error e = base::copyData(in.fd.get(), in.shown, out.fd.get(), spot.shown, in.st, afterChunk,
                               digest ? &seen : nullptr)) {
    return e;
  }
  if (size >= kWriteBackFrom) base::startWriteBack(out.fd.get());
  c.copied = size;
  carryOwnerAndAttributes(c, in, out.fd.get());
  mode_t perm = copyBits(c, s, in);
  bool exact = c.umask && (perm & *c.umask) == 0;
  if (!exact && ::fchmod(out.fd.get(), perm) != 0 && c.plan.KeepsModes) {
    return base::errnoError(base::Op::SetMode, spot.shown, errno);
  }
  struct timespec m = c.plan.StepBits ? stepTime(s) : base::mtimeOf(in.st);
  const struct timespec times[2] = {m, m};
  if (::futimens(out.fd.get(), times) != 0) {
    return base::errnoError(base::Op::SetTimes, spot.shown, errno);
  }
  return {};
}

// The digest of a big file just copied, read again from the source while the system still holds
// it; "" where that fails (the backup's verify makes it from the copy then).
std::string digestOfCopy(const OpContext& c, const Source& in) {
  thread_local std::vector<char> buf;
  auto d = digestFd(in.fd.get(), in.st.st_size, buf, in.shown, &c.cancel);
  return d ? *d : std::string();
}

}  // namespace

Error copyFile(OpContext& c, const Step& s) {
  auto spot = spotOf(c.dst, s.rel, &s);
  if (!spot) return spot.error();
  if (Error e = expectFound(*spot, s)) return e;
  Source in;
  if (Error e = openSource(c.src, s.rel, in)) return e;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    NewFile out;
    if (Error e = out.create(c, *spot, s, copyBits(c, s, in))) return e;
    // A small file is hashed as it is copied; a big one afterwards, on the digest thread, so that
    // the copy keeps the kernel's fast path.
    const bool later = c.digests && in.st.st_size >= kWriteBackFrom;
    std::optional<StreamDigest> stream;
    if (c.digests && !later) stream.emplace();
    if (Error e = writeCopy(c, s, in, out, *spot, attempt, stream ? &*stream : nullptr)) {
      out.discard();
      return e;
    }
    std::string digest = stream ? stream->finish(in.st.st_size) : std::string();
    struct stat now {};
    Moved moved = sourceMoved(in, now);
    if (moved == Moved::No) {
      Error err = out.commit(c, *spot, s);
      if (!err && later && !c.digests->later(c.step, in.fd.get(), in.st)) digest = digestOfCopy(c, in);
      if (!err && !digest.empty()) c.digests->set(c.step, digest);
      return err;
    }
    out.discard();
    // Copied again from what is there now: written in place, the same handle shows it.
    if (moved == Moved::InPlace) {
      in.st = now;
    } else if (Error e = in.open()) {
      return e;
    }
  }
  return Error::make(ErrorKind::SourceChanged, {in.shown});
}

namespace {

// Tries once, in the folder `dirFd`, whether a link's time can be set without its target's
// changing: a file and a link to it, both under temporary names, taken away again.
bool linkTimesFollow(int dirFd) {
  const std::string file = base::tempName(), link = base::tempName();
  if (!base::Fd(::openat(dirFd, file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        0600))) {
    return false;
  }
  bool follows = false;
  if (::symlinkat(file.c_str(), dirFd, link.c_str()) == 0) {
    const struct timespec probe[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
    struct stat st {};
    if (::utimensat(dirFd, link.c_str(), probe, AT_SYMLINK_NOFOLLOW) == 0 &&
        ::fstatat(dirFd, file.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      follows = base::mtimeOf(st).tv_sec == 1'000'000'000;
    }
    ::unlinkat(dirFd, link.c_str(), 0);
  }
  ::unlinkat(dirFd, file.c_str(), 0);
  return follows;
}

// Whether the link's time may be set in `dirFd`: never where that would move what it points to.
bool mayTimeLinks(OpContext& c, int dirFd) {
  if (!c.linkTimesFollow) return true;
  int known = c.linkTimesFollow->load();
  if (known < 0) {
    known = linkTimesFollow(dirFd) ? 1 : 0;
    c.linkTimesFollow->store(known);
  }
  return known == 0;
}

// The answers of a drive that makes no links at all (exFAT and FAT through FUSE say ENOSYS, the
// kernel's drivers EPERM).
bool makesNoLinks(int err) {
  return err == ENOSYS || err == EPERM || err == ENOTSUP || err == EOPNOTSUPP;
}

// The link's text as a small file in its place, dated as the link: the backup's record knows it
// for the link it is.
Error placeLinkFile(OpContext& c, const Spot& spot, const Step& s, const std::string& text) {
  NewFile out;
  if (Error e = out.create(c, spot, s, 0644)) return e;
  for (size_t done = 0; done < text.size();) {
    ssize_t n = ::write(out.fd.get(), text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      Error err = base::errnoError(base::Op::Write, spot.shown, errno);
      out.discard();
      return err;
    }
    done += static_cast<size_t>(n);
  }
  const struct timespec times[2] = {stepTime(s), stepTime(s)};
  ::futimens(out.fd.get(), times);
  return out.commit(c, spot, s);
}

}  // namespace

Error makeLink(OpContext& c, const Step& s, bool& asFile) {
  asFile = false;
  auto spot = spotOf(c.dst, s.rel, &s);
  if (!spot) return spot.error();
  if (Error e = expectFound(*spot, s)) return e;
  Error err;
  int dir = c.src.parentOf(s.rel, err);
  if (dir < 0) return err;
  auto target = base::readLinkAt(dir, std::string(c.src.leafOf(s.rel)), c.src.pathOf(s.rel));
  if (!target) return target.error();
  std::string tmp = base::tempName();
  while (::symlinkat(target->c_str(), spot->dir, tmp.c_str()) != 0) {
    // Only a backup, which keeps a record, may keep a link as a file: a restore makes links.
    if (makesNoLinks(errno) && c.plan.LinksAsFiles) {
      asFile = true;
      return placeLinkFile(c, *spot, s, *target);
    }
    if (errno != EEXIST) return base::errnoError2(base::Op::Symlink, *target, spot->shown, errno);
    tmp = base::tempName();
  }
  const struct timespec times[2] = {stepTime(s), stepTime(s)};
  if (c.plan.Owners) (void)::fchownat(spot->dir, tmp.c_str(), s.uid, s.gid, AT_SYMLINK_NOFOLLOW);
  if (mayTimeLinks(c, spot->dir)) ::utimensat(spot->dir, tmp.c_str(), times, AT_SYMLINK_NOFOLLOW);
  return renameIntoPlace(c, *spot, s, tmp);
}

Error fixMode(OpContext& c, const Step& s) {
  auto spot = spotOf(c.dst, s.rel);
  if (!spot) return spot.error();
  if (Error e = expectFound(*spot, s)) return e;
  mode_t perm = s.mode & 0777;
  if (c.history) c.history->changedMeta(s.rel, {spot->st.st_mode & 07777, base::mtimeOf(spot->st)});
  if (::fchmodat(spot->dir, spot->name.c_str(), perm, AT_SYMLINK_NOFOLLOW) == 0) return {};
  // Without a way to change a mode without following a link, the spot was just seen to be a file.
  if ((errno == ENOTSUP || errno == ENOSYS) &&
      ::fchmodat(spot->dir, spot->name.c_str(), perm, 0) == 0) {
    return {};
  }
  return base::errnoError(base::Op::SetMode, spot->shown, errno);
}

std::expected<bool, Error> removeEntry(OpContext& c, const Step& s) {
  auto spot = spotOf(c.dst, s.rel);
  if (!spot) return std::unexpected(spot.error());
  if (!spot->exists) return true;
  if (Error e = expectFound(*spot, s)) return std::unexpected(e);
  // Back in the source since the plan was made: it stays.
  Error err;
  int srcDir = c.src.parentOf(s.rel, err);
  struct stat st {};
  if (srcDir >= 0 &&
      ::fstatat(srcDir, std::string(c.src.leafOf(s.rel)).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    return false;
  }
  if (Error e = makeWay(c, *spot, s)) return std::unexpected(e);
  return true;
}

Error removeTemp(OpContext& c, const Step& s) {
  auto spot = spotOf(c.dst, s.rel);
  if (!spot) return spot.error();
  if (!spot->exists || !base::isTempName(spot->name)) return {};
  return base::removeAllAt(spot->dir, spot->name, spot->shown, &c.guard);
}

// Whether the folder `dirFd` lists an entry of exactly `name`: a drive that folds case finds "Dir"
// when asked for "dir".
bool listsExactly(int dirFd, const std::string& name) {
  base::Fd dir(::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return true;  // cannot tell: as the lookup said
  auto names = base::readDirNames(dir.get());
  dir.reset();
  return !names || std::any_of(names->begin(), names->end(),
                               [&](const base::DirName& n) { return n.name == name; });
}

Error makeDir(OpContext& c, const Step& s) {
  auto spot = spotOf(c.dst, s.rel);
  if (!spot) return spot.error();
  if (spot->exists && S_ISDIR(spot->st.st_mode)) {
    // Made since, it serves as well; but a folder spelt in another case is another folder, which
    // this one's entries must not be written into.
    if (s.found != 0 || listsExactly(spot->dir, spot->name)) return {};
    return Error::make(ErrorKind::CaseFolderClash, {spot->shown});
  }
  if (spot->exists) {
    if (Error e = expectFound(*spot, s)) return e;
    // A file, link or other entry where the source now has a folder: the folder takes its place.
    if (Error e = makeWay(c, *spot, s)) return e;
  }
  // Writable for the run; the folder gets its own bits once its contents are done.
  if (::mkdirat(spot->dir, spot->name.c_str(), 0700) != 0) {
    return base::errnoError(base::Op::MakeFolder, spot->shown, errno);
  }
  return {};
}

// A kept folder is writable for the run, and never more open than its source while the run
// writes into it: a folder made private since the last run is closed before anything goes in.
std::expected<bool, Error> keepDir(OpContext& c, const Step& s) {
  constexpr mode_t kWritable = 0700;
  auto spot = spotOf(c.dst, s.rel);
  if (!spot) return std::unexpected(spot.error());
  if (Error e = expectFound(*spot, s)) return std::unexpected(e);
  FileInfo d = FileInfo::of(spot->st);
  mode_t during = d.perm() | kWritable;
  if (c.plan.KeepsModes) during &= (s.mode & 0777) | kWritable;
  bool changed = during != d.perm();
  if (changed && ::fchmodat(spot->dir, spot->name.c_str(), during, 0) != 0) {
    return std::unexpected(base::errnoError(base::Op::SetMode, spot->shown, errno));
  }
  bool bits = c.plan.KeepsModes && (d.perm() != (s.mode & 0777) || changed);
  return bits || !sameTime(c.plan, d.mtimeSec, d.mtimeNsec, s.mtimeSec, s.mtimeNsec);
}

Error finishDir(base::TreeCursor& dst, const Step& s, const Plan& plan) {
  Error err;
  int fd = dst.dirOf(s.rel, err);
  if (fd < 0) return err;
  const struct timespec times[2] = {stepTime(s), stepTime(s)};
  const bool keepsModes = plan.KeepsModes;
  if (plan.Owners) (void)::fchown(fd, s.uid, s.gid);
  // A drive that keeps no bits may also refuse to be given them (a FUSE FAT driver says ENOSYS):
  // they are in the backup's record, and that is no failure.
  if (::fchmod(fd, s.mode & 0777) != 0 && keepsModes) {
    return base::errnoError(base::Op::SetMode, dst.pathOf(s.rel), errno);
  }
  if (::futimens(fd, times) != 0) {
    return base::errnoError(base::Op::SetTimes, dst.pathOf(s.rel), errno);
  }
  return {};
}

}  // namespace kelvo::backup
