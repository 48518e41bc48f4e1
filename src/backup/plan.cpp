// The planner: reads the source (through the feed, which may run ahead on its own thread) and the
// destination together, folder by folder, and decides for every entry what a run does with it.
// Nothing here writes.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "backup/internal.h"
#include "backup/planner.h"
#include "backup/record.h"
#include "backup/source_feed.h"
#include "backup/stored_name.h"
#include "backup/top_folder.h"
#include "base/confined.h"
#include "base/dir_names.h"
#include "base/fd.h"
#include "base/format.h"
#include "base/fs.h"
#include "base/stat_batch.h"
#include "base/tree_cursor.h"

namespace kelvo::backup {

using base::Error;

namespace {

// One entry of a destination folder with its status (`err` set when that could not be had).
struct DstChild {
  std::string name;
  struct stat st {};
  int err = 0;
  std::string own;  // the name of the source entry it stands for, where that is not `name`

  const std::string& key() const { return own.empty() ? name : own; }
};

// How far the planner can see into the destination below a folder.
enum class Side {
  Missing,    // nothing there (or an entry that a folder replaces): everything below is new
  Listed,     // a folder of the destination's file system, read like the source
  Untouched,  // refused: nothing below it is planned
};

std::string childRel(std::string_view rel, std::string_view name) {
  std::string out;
  out.reserve(rel.size() + name.size() + 1);
  if (!rel.empty()) {
    out.append(rel);
    out.push_back('/');
  }
  out.append(name);
  return out;
}

uint8_t typeOf(mode_t m) {
  return static_cast<uint8_t>((m & S_IFMT) >> 12);
}

// The source names that the destination's entries stand for (stored_name.h), in their order.
void ownNamesOf(std::vector<DstChild>& dst) {
  for (DstChild& d : dst) {
    if (std::string own = ownName(d.name); own != d.name) d.own = std::move(own);
  }
  auto byKey = [](const DstChild& a, const DstChild& b) { return a.key() < b.key(); };
  std::sort(dst.begin(), dst.end(), byKey);
  // Two that stand for one name (the other put there by another program) cannot both be it: the
  // second is only itself.
  bool twice = false;
  for (size_t i = 1; i < dst.size(); ++i) {
    if (dst[i].key() == dst[i - 1].key()) {
      (dst[i].own.empty() ? dst[i - 1] : dst[i]).own.clear();
      twice = true;
    }
  }
  if (twice) std::sort(dst.begin(), dst.end(), byKey);
}

bool sameTime(const Plan& plan, const FileInfo& a, const struct stat& b) {
  FileInfo d = FileInfo::of(b);
  return backup::sameTime(plan, a.mtimeSec, a.mtimeNsec, d.mtimeSec, d.mtimeNsec);
}

// The names the destination holds a folder's source entries under: their own, or where the drive
// refuses it, or takes it for another's spelt the same but for case, one that stands for it.
class FolderNames {
 public:
  FolderNames(const Plan& plan, const std::vector<DstChild>& dst) : plan_(plan) {
    if (!plan.FoldsCase) return;
    for (const DstChild& d : dst) taken_.insert(caseFolded(d.name));
  }

  // The name for the source entry `own`, where the destination already holds `held` for it.
  std::string heldFor(const std::string& own, const DstChild* held) {
    if (held) return held->name;
    const Refusals refused{plan_.ForbiddenInNames, plan_.Utf8Names};
    std::string name = storedName(own, refused, Letters::AsTheyAre);
    if (plan_.FoldsCase && !taken_.insert(caseFolded(name)).second) {
      name = storedName(own, refused, Letters::Apart);
      taken_.insert(caseFolded(name));
    }
    return name;
  }

 private:
  const Plan& plan_;
  std::unordered_set<std::string> taken_;  // as the drive compares names
};

class Planner {
 public:
  Planner(Plan& plan, const Options& o, const excluder& ex, SourceFeed& feed)
      : plan_(plan),
        o_(o),
        ex_(ex),
        feed_(feed),
        src_(plan.Src, base::TreeCursor::Missing::Fail, base::Mounts::Cross),
        batch_(o.Threads > 1 ? base::StatBatch::Queries::Plain : base::StatBatch::Queries::Batched),
        deleteStale_(plan.DeleteStale) {}

  Error run();

 private:
  Error folder(const std::string& rel, Side side, base::DirId id);
  Error merge(const std::string& rel, SourceFolder& src, std::vector<DstChild>& dst, Side side);
  Error sourceEntry(const std::string& rel, const SourceChild& s, const DstChild* d, Side side);
  Error dirEntry(const std::string& rel, const SourceChild& s, const DstChild* d);
  void fileEntry(const std::string& rel, const SourceChild& s, const DstChild* d);
  void linkEntry(const std::string& rel, const SourceChild& s, const DstChild* d);
  void destOnly(const std::string& rel, const DstChild& d, bool spare);
  void replaceFolder(const std::string& rel, const SourceChild& s, const DstChild& d);
  std::expected<std::vector<DstChild>, int> listDst();
  std::expected<bool, Error> sameContent(const std::string& rel, const DstChild& d);
  bool sameLinkText(const std::string& rel, const DstChild& d);
  void guardEmptySource(const SourceFolder& root, const std::vector<DstChild>& dst);
  Step& add(Action a, const std::string& rel, const SourceChild* s, const DstChild* d);
  void refuse(const std::string& rel, Error reason);
  void holdName(const std::string& rel, const SourceChild& s, const std::string& held);
  void report();
  std::string dstShown(std::string_view rel) const { return base::path::below(plan_.Dst, rel); }
  bool recordedAsIs(const std::string& rel, const SourceChild& s);
  bool heldAsFile(const std::string& rel, const SourceChild& s, const DstChild& d);
  bool recordedAsIsAnyTimes(const std::string& rel, const SourceChild& s);
  void openRecord(int dstFd);

  Plan& plan_;
  const Options& o_;
  const excluder& ex_;
  SourceFeed& feed_;
  base::TreeCursor src_;  // for the contents and link texts of source entries
  base::DirChain dst_;    // the destination folder being read, and those above it
  dev_t dstDev_ = 0;
  bool driveRoot_ = false;  // the destination is a drive's top folder
  base::StatBatch batch_;
  bool deleteStale_;
  // The backup's record, where the drive's own times cannot tell whether a copy is current.
  std::optional<RecordCursor> record_;
  int64_t compared_ = 0;
  std::chrono::steady_clock::time_point lastReport_ = std::chrono::steady_clock::now();
};

Error Planner::run() {
  int fd = o_.DstFd >= 0 ? ::fcntl(o_.DstFd, F_DUPFD_CLOEXEC, 0)
                         : ::open(plan_.Dst.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  Side side = Side::Missing;
  if (fd >= 0) {
    struct stat st {};
    ::fstat(fd, &st);
    dstDev_ = st.st_dev;
    plan_.DstId = base::DirId::of(st);
    plan_.DstTop = topOf(st);
    driveRoot_ = base::isMountRoot(fd);
    learnVolume(plan_, fd);
    openRecord(fd);
    dst_.reset(base::Fd(fd));
    side = Side::Listed;
  } else if (errno != ENOENT) {
    return base::errnoError(base::Op::Open, plan_.Dst, errno);
  } else {
    learnVolumeAt(plan_, base::path::parent(plan_.Dst));
  }
  return folder("", side, {});
}

Error Planner::folder(const std::string& rel, Side side, base::DirId id) {
  std::unique_ptr<SourceFolder> src = feed_.next();
  if (!src) {
    Error err = feed_.error();
    return err ? err : Error::make(ErrorKind::SourceOutOfStep, {rel});
  }
  if (o_.Cancel.cancelled()) return base::cancelledError();
  plan_.Excluded += src->excluded;
  plan_.SourceFolders.push_back({rel.empty() ? src->id : id, plan_.keep(rel)});
  std::vector<DstChild> dst;
  if (side == Side::Listed) {
    auto listed = listDst();
    if (listed) {
      dst = std::move(*listed);
    } else {
      refuse(rel, Error::wrap(ErrorKind::ReadFolderFailed, {dstShown(rel)},
                              base::errnoError(base::Op::Open, dstShown(rel), listed.error())));
      side = Side::Untouched;
    }
  }
  if (src->err && side != Side::Untouched) {
    refuse(rel,
           Error::wrap(ErrorKind::ReadFolderFailed, {base::path::below(plan_.Src, rel)}, src->err));
  }
  if (rel.empty()) {
    guardEmptySource(*src, dst);
    if (src->holdsHistoryName) {
      refuse(kHistoryDir, Error::make(ErrorKind::HistoryNameTaken, {kHistoryDir}));
    }
  }
  return merge(rel, *src, dst, side);
}

// Both listings are in byte order: one pass pairs the entries of the same name.
Error Planner::merge(const std::string& rel, SourceFolder& src, std::vector<DstChild>& dst,
                     Side side) {
  const std::vector<SourceChild>& s = src.children;
  // What the source could not list is unknown, so nothing beside it goes.
  const bool spare = static_cast<bool>(src.err);
  std::optional<FolderNames> names;
  if (plan_.holdsNamesApart() && side != Side::Untouched) names.emplace(plan_, dst);
  size_t i = 0, j = 0;
  while (i < s.size() || j < dst.size()) {
    int order = i == s.size() ? 1 : j == dst.size() ? -1 : s[i].name.compare(dst[j].key());
    Error err;
    if (order < 0) {
      if (names) holdName(rel, s[i], names->heldFor(s[i].name, nullptr));
      err = sourceEntry(rel, s[i++], nullptr, side);
    } else if (order > 0) {
      // The copy of what the exclusions leave out now stays, as it does for the patterns.
      bool markedOut =
          std::binary_search(src.markedOut.begin(), src.markedOut.end(), dst[j].key());
      destOnly(rel, dst[j++], spare || markedOut);
    } else {
      const DstChild& d = dst[j++];
      if (names) holdName(rel, s[i], names->heldFor(s[i].name, &d));
      err = sourceEntry(rel, s[i++], d.err == ENOENT ? nullptr : &d, side);
    }
    if (err) return err;
  }
  compared_ += static_cast<int64_t>(s.size() + dst.size());
  report();
  return {};
}

Error Planner::sourceEntry(const std::string& rel, const SourceChild& s, const DstChild* d,
                           Side side) {
  std::string at = childRel(rel, s.name);
  if (side == Side::Untouched) {
    return s.info.isDir() ? folder(at, Side::Untouched, s.id) : Error();
  }
  if (s.info.isDir()) return dirEntry(at, s, d);
  if (d && d->err) {
    refuse(at, Error::wrap(ErrorKind::CheckFailed, {at},
                           base::errnoError(base::Op::Stat, dstShown(at), d->err)));
  } else if (s.info.isRegular()) {
    fileEntry(at, s, d);
  } else if (s.info.isLink()) {
    linkEntry(at, s, d);
  } else {
    // A pipe without a writer would block a read for ever; devices and sockets are no files.
    refuse(at, Error::make(ErrorKind::CopyNotRegular, {at, base::path::below(plan_.Src, at)}));
  }
  return {};
}

Error Planner::dirEntry(const std::string& rel, const SourceChild& s, const DstChild* d) {
  if (d && d->err) {
    refuse(rel, Error::wrap(ErrorKind::MakeFolderFailed, {dstShown(rel)},
                            base::errnoError(base::Op::Stat, dstShown(rel), d->err)));
    return folder(rel, Side::Untouched, s.id);
  }
  if (!d || !S_ISDIR(d->st.st_mode)) {
    add(Action::MakeDir, rel, &s, d);
    return folder(rel, Side::Missing, s.id);
  }
  // Another file system, or a bind mount of this one, mounted inside the backup: a boundary.
  if (d->st.st_dev != dstDev_) {
    refuse(rel, Error::make(base::ErrorKind::MountNotWritten, {dstShown(rel)}, EXDEV));
    return folder(rel, Side::Untouched, s.id);
  }
  const size_t depth = dst_.depth();
  if (int code = dst_.push(d->name)) {
    refuse(rel, code == EXDEV
                    ? Error::make(base::ErrorKind::MountNotWritten, {dstShown(rel)}, EXDEV)
                    : Error::wrap(ErrorKind::ReadFolderFailed, {dstShown(rel)},
                                  base::errnoError(base::Op::Open, dstShown(rel), code)));
    return folder(rel, Side::Untouched, s.id);
  }
  Step& keep = add(Action::KeepDir, rel, &s, d);
  keep.bitsOrTime = (plan_.KeepsModes && (d->st.st_mode & 0777) != s.info.perm()) ||
                    !sameTime(plan_, s.info, d->st);
  struct timespec before = base::mtimeOf(d->st);
  plan_.FoldersBefore.push_back({keep.rel, d->st.st_mode & 07777, before.tv_sec, before.tv_nsec});
  Error err = folder(rel, Side::Listed, s.id);
  dst_.popTo(depth);
  return err;
}

void Planner::fileEntry(const std::string& rel, const SourceChild& s, const DstChild* d) {
  if (!d) {
    add(Action::CopyNew, rel, &s, d);
    return;
  }
  if (S_ISDIR(d->st.st_mode)) return replaceFolder(rel, s, *d);
  if (!S_ISREG(d->st.st_mode) || d->st.st_size != s.info.size ||
      !(sameTime(plan_, s.info, d->st) || recordedAsIs(rel, s))) {
    add(Action::Replace, rel, &s, d);
    return;
  }
  if (o_.VerifyHash) {
    auto same = sameContent(rel, *d);
    if (!same) return refuse(rel, Error::wrap(ErrorKind::CheckFailed, {rel}, same.error()));
    if (!*same) {
      add(Action::Replace, rel, &s, d);
      return;
    }
  }
  bool sameBits = !plan_.KeepsModes || (d->st.st_mode & 0777) == s.info.perm();
  add(sameBits ? Action::Leave : Action::FixMode, rel, &s, d);
}

void Planner::linkEntry(const std::string& rel, const SourceChild& s, const DstChild* d) {
  if (!d) {
    add(Action::MakeLink, rel, &s, d);
  } else if (S_ISDIR(d->st.st_mode)) {
    replaceFolder(rel, s, *d);
  } else if (S_ISLNK(d->st.st_mode) &&
             (sameTime(plan_, s.info, d->st) || recordedAsIs(rel, s)) && sameLinkText(rel, *d)) {
    add(Action::Leave, rel, &s, d);
  } else if (S_ISREG(d->st.st_mode) && heldAsFile(rel, s, *d)) {
    add(Action::Leave, rel, &s, d).linkAsFile = true;
  } else {
    add(Action::Replace, rel, &s, d);
  }
}

// A drive that does not keep times as they are set (FAT through FUSE ignores them; SFTP cannot set
// a link's own) is no judge of whether its copy is current: the backup's record is. The source
// entry is as the record has it, to the nanosecond: it has not changed since it was copied.
void Planner::openRecord(int dstFd) {
  if (!o_.HistoryAtTop) return;
  base::Fd history(base::openDirBeneath(dstFd, kHistoryDir));
  if (!history) return;
  record_.emplace(history.get(), kRecordName,
                  base::path::join(plan_.Dst, kHistoryDir, kRecordName));
}

bool Planner::recordedAsIs(const std::string& rel, const SourceChild& s) {
  return !plan_.ExactTimes && recordedAsIsAnyTimes(rel, s);
}

bool Planner::recordedAsIsAnyTimes(const std::string& rel, const SourceChild& s) {
  if (!record_) return false;
  const EntryRecord* e = record_->at(rel);
  return e && (e->mode & S_IFMT) == (s.info.mode & S_IFMT) && e->size == s.info.size &&
         e->mtimeSec == s.info.mtimeSec && e->mtimeNsec == static_cast<uint32_t>(s.info.mtimeNsec);
}

// The file the drive holds for the source's link `s` (a drive that makes no links), unchanged:
// the record says it is this link, with its text and time.
bool Planner::heldAsFile(const std::string& rel, const SourceChild& s, const DstChild& d) {
  if (!record_ || !recordedAsIsAnyTimes(rel, s)) return false;
  Error err;
  int dir = src_.parentOf(rel, err);
  if (dir < 0) return false;
  auto text = base::readLinkAt(dir, std::string(src_.leafOf(rel)), src_.pathOf(rel));
  const EntryRecord* e = record_->at(rel);
  return text && e && e->link == *text && d.st.st_size == static_cast<off_t>(text->size());
}

// A folder where the source now has a file or a link goes only with the delete option, and then
// it is among what the user confirms.
void Planner::replaceFolder(const std::string& rel, const SourceChild& s, const DstChild& d) {
  if (!deleteStale_ || d.st.st_dev != dstDev_) {
    return refuse(
        rel, Error::wrap(s.info.isLink() ? ErrorKind::CopyLinkFailed : ErrorKind::CopyFailed, {rel},
                         refusedFolder(dstShown(rel))));
  }
  Removal removal = measureRemoval(dst_.fd(), d.name, dstShown(rel));
  if (!removal.mount.empty()) {
    return refuse(rel, Error::make(base::ErrorKind::MountNotRemoved, {removal.mount}, EXDEV));
  }
  Step& step = add(Action::Replace, rel, &s, &d);
  step.replacesFolder = true;
  step.removedBytes = removal.bytes;
  step.removedFiles = removal.files;
}

void Planner::destOnly(const std::string& rel, const DstChild& d, bool spare) {
  // The backup's history is no entry of the mirror.
  if (d.err || (o_.HistoryAtTop && rel.empty() && d.name == kHistoryDir)) return;
  std::string at = childRel(rel, d.key());
  if (!d.own.empty()) plan_.DstNames.add(at, d.name);
  if (base::isTempName(d.name)) {
    add(Action::RemoveTemp, at, nullptr, &d);
    return;
  }
  if (!deleteStale_ || spare || ex_.match(at)) return;
  // A drive's own folders at its top (its Trash, lost+found, other systems' records) are no
  // part of any backup that was written there.
  if (rel.empty() && driveRoot_ && IsDriveOwnName(d.name)) return;
  if (!S_ISDIR(d.st.st_mode)) {
    add(Action::Remove, at, nullptr, &d);
    return;
  }
  // What lies on another mount (a drive, or a bind mount of this one) stays, with the folders
  // that hold it.
  Removal removal = d.st.st_dev != dstDev_ ? Removal{0, 0, dstShown(at)}
                                           : measureRemoval(dst_.fd(), d.name, dstShown(at));
  if (!removal.mount.empty()) {
    return refuse(at, Error::make(base::ErrorKind::MountNotRemoved, {removal.mount}, EXDEV));
  }
  Step& step = add(Action::Remove, at, nullptr, &d);
  step.removedBytes = removal.bytes;
  step.removedFiles = removal.files;
}

Step& Planner::add(Action a, const std::string& rel, const SourceChild* s, const DstChild* d) {
  Step& step = plan_.Steps.emplace_back();
  step.rel = plan_.keep(rel);
  step.action = a;
  if (s) {
    step.mode = s->info.mode;
    step.size = s->info.size;
    bool copies = (a == Action::CopyNew || a == Action::Replace) && s->info.isRegular();
    if (copies) plan_.BytesToAllocate += s->info.allocated;
    step.mtimeSec = s->info.mtimeSec;
    step.mtimeNsec = static_cast<int32_t>(s->info.mtimeNsec);
    step.uid = s->info.uid;
    step.gid = s->info.gid;
    step.ctimeSec = s->info.ctimeSec;
    step.ctimeNsec = static_cast<int32_t>(s->info.ctimeNsec);
  }
  if (d) {
    step.found = typeOf(d->st.st_mode);
    step.foundIno = d->st.st_ino;
    step.removedBytes = d->st.st_size;
    if (!s) step.mode = d->st.st_mode;
  }
  return step;
}

void Planner::holdName(const std::string& rel, const SourceChild& s, const std::string& held) {
  if (held == s.name) return;
  plan_.DstNames.add(childRel(rel, s.name), held);
  ++plan_.NamesApart;
}

void Planner::refuse(const std::string& rel, Error reason) {
  Step& step = plan_.Steps.emplace_back();
  step.rel = plan_.keep(rel.empty() ? std::string_view(".") : std::string_view(rel));
  step.action = Action::Refuse;
  step.reason = static_cast<uint32_t>(plan_.Reasons.size());
  plan_.Reasons.push_back(std::move(reason));
}

std::expected<std::vector<DstChild>, int> Planner::listDst() {
  int fd = dst_.fd();
  if (fd < 0) return std::unexpected(errno);
  auto names = base::readDirNames(fd);
  if (!names) return std::unexpected(names.error());
  std::vector<DstChild> out;
  out.reserve(names->size());
  for (base::DirName& n : *names) out.push_back({std::move(n.name), {}, 0, {}});
  if (plan_.holdsNamesApart()) {
    ownNamesOf(out);
  } else {
    std::sort(out.begin(), out.end(),
              [](const DstChild& a, const DstChild& b) { return a.name < b.name; });
  }
  std::vector<const char*> ptrs;
  ptrs.reserve(out.size());
  for (const DstChild& c : out) ptrs.push_back(c.name.c_str());
  std::vector<struct stat> st;
  std::vector<int> errs;
  batch_.run(fd, ptrs, st, errs);
  for (size_t i = 0; i < out.size(); ++i) {
    out[i].st = st[i];
    out[i].err = errs[i];
  }
  return out;
}

std::expected<bool, Error> Planner::sameContent(const std::string& rel, const DstChild& d) {
  Error err;
  int dir = src_.parentOf(rel, err);
  if (dir < 0) return std::unexpected(err);
  std::string srcShown = src_.pathOf(rel);
  constexpr int kReadFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  base::Fd in(::openat(dir, std::string(src_.leafOf(rel)).c_str(), kReadFlags));
  if (!in) return std::unexpected(base::errnoError(base::Op::Open, srcShown, errno));
  auto a = hashFd(in.get(), srcShown);
  in.reset();
  if (!a) return std::unexpected(a.error());
  base::Fd out(::openat(dst_.fd(), d.name.c_str(), kReadFlags));
  if (!out) return std::unexpected(base::errnoError(base::Op::Open, dstShown(rel), errno));
  auto b = hashFd(out.get(), dstShown(rel));
  out.reset();
  if (!b) return std::unexpected(b.error());
  return *a == *b;
}

bool Planner::sameLinkText(const std::string& rel, const DstChild& d) {
  Error err;
  int dir = src_.parentOf(rel, err);
  if (dir < 0) return false;
  auto target = base::readLinkAt(dir, std::string(src_.leafOf(rel)), src_.pathOf(rel));
  auto old = base::readLinkAt(dst_.fd(), d.name, dstShown(rel));
  return target && old && *target == *old;
}

// An empty source is far more likely a missing drive or a mistyped folder than a wish to empty
// the backup.
void Planner::guardEmptySource(const SourceFolder& root, const std::vector<DstChild>& dst) {
  // A source whose entries are all excluded is the user's choice, not an empty source.
  if (!deleteStale_ || !root.children.empty() || root.excluded > 0 || root.err) return;
  bool holdsAnything = std::any_of(dst.begin(), dst.end(), [](const DstChild& d) {
    return d.err != ENOENT && !base::isTempName(d.name);
  });
  if (!holdsAnything) return;
  deleteStale_ = false;
  plan_.Notes.push_back(Error::make(ErrorKind::EmptySource));
}

void Planner::report() {
  auto now = std::chrono::steady_clock::now();
  if (!o_.Progress || now - lastReport_ < std::chrono::milliseconds(100)) return;
  lastReport_ = now;
  Progress p;
  p.Phase = Phase::Comparing;
  p.FilesDone = compared_;
  o_.Progress(p);
}

}  // namespace

bool AtDriveTop(const std::string& dir) {
  base::Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return fd && base::isMountRoot(fd.get());
}

bool IsDriveOwnName(std::string_view name) {
  static constexpr std::string_view kOwn[] = {
      ".Trash",          "lost+found",      "System Volume Information", "$RECYCLE.BIN",
      ".Spotlight-V100", ".fseventsd",      ".Trashes",                  ".TemporaryItems",
      ".DocumentRevisions-V100"};
  for (std::string_view own : kOwn) {
    if (name == own) return true;
  }
  return name.starts_with(".Trash-");
}

Error buildPlan(Plan& plan, const Options& o, const excluder& ex) {
  SourceFeed feed(plan.Src, ex, o.Cancel, o.Threads > 1, o.HistoryAtTop);
  Planner planner(plan, o, ex, feed);
  if (Error err = planner.run()) {
    return base::isError(err, base::cancelledError()) ? base::cancelledError() : err;
  }
  return {};
}

}  // namespace kelvo::backup
