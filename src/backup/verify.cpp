// Reading a backup back. One thread goes through the record in the order of the tree and lists
// each folder of the drive beside it (what the record names that the folder lacks is missing,
// what the folder holds that the record does not name is unrecorded); the files it meets go, in
// that order, to the threads that read and hash them, so that a drive is read folder by folder and
// a big file from its start to its end.
#include "backup/verify.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "backup/digest.h"
#include "backup/history.h"
#include "backup/lock.h"
#include "backup/quiet_read.h"
#include "backup/record.h"
#include "backup/verify_repair.h"
#include "base/confined.h"
#include "base/dir_names.h"
#include "base/fd.h"
#include "base/fs.h"
#include "base/path.h"
#include "base/stored_names.h"

namespace kelvo::backup {

using base::Error;
using Clock = std::chrono::steady_clock;

namespace {

// A record's modification time and the drive's count as one within 2 s: FAT keeps even seconds.
bool closeTimes(int64_t sec, uint32_t nsec, const struct stat& st) {
  int64_t diff = (static_cast<int64_t>(st.st_mtim.tv_sec) - sec) * 1'000'000'000 +
                 (st.st_mtim.tv_nsec - static_cast<int64_t>(nsec));
  return diff <= 2'000'000'000 && diff >= -2'000'000'000;
}

// The name the drive holds an entry under.
std::string driveName(const EntryRecord& e) {
  return e.stored.empty() ? base::path::base(e.rel) : e.stored;
}

using SharedFd = std::shared_ptr<base::Fd>;

// A finding in the making: its place in the order of the tree and, for a file that a repair may
// mend, what the record says of it.
struct Found {
  size_t order;
  VerifyFinding finding;
  std::optional<EntryRecord> entry;
  SharedFd dir;      // a history run's: the folder that holds it, where the drive has that
  std::string name;  // its name there
};

// A file to read: where it is and what the record says of it.
struct Job {
  size_t order;  // its place among the findings
  size_t index;  // its place in its record
  SharedFd dir;
  std::string name;
  std::string shown;  // "RUN/REL" for history, REL for the current backup
  EntryRecord entry;
};

// What reading one file found.
struct Read {
  Job job;
  std::optional<Fault> fault;
  int code = 0;
  std::string madeDigest;  // the record had none, and the copy looks like the recorded one
};

// A folder opened to be read, below the open folder `dirFd`: no link followed, no other drive
// entered, and its access time left as it was.
int openFolderQuietly(int dirFd, const std::string& name) {
  base::Fd fd(openQuietly(dirFd, name, O_RDONLY | O_DIRECTORY));
  if (!fd) return -1;
  struct stat above {}, st {};
  if (::fstat(dirFd, &above) != 0 || ::fstat(fd.get(), &st) != 0 || above.st_dev != st.st_dev) {
    fd.reset();
    errno = EXDEV;
    return -1;
  }
  return fd.release();
}

// The threads that read and hash, fed in order through a short queue.
class Readers {
 public:
  Readers(int threads, const base::CancelToken& cancel, std::function<void(const Job&, int64_t)> progress)
      : cancel_(cancel), progress_(std::move(progress)) {
    for (int i = 0; i < std::clamp(threads, 1, 4); ++i) pool_.emplace_back([this] { work(); });
  }
  ~Readers() { close(); }

  void add(Job j) {
    std::unique_lock lock(mu_);
    room_.wait(lock, [&] { return jobs_.size() < kQueue; });
    jobs_.push_back(std::move(j));
    more_.notify_one();
  }
  // Waits for every file handed in; what their reads found, in no order.
  std::vector<Read> close() {
    {
      std::lock_guard lock(mu_);
      done_ = true;
    }
    more_.notify_all();
    for (std::thread& t : pool_) t.join();
    pool_.clear();
    return std::move(reads_);
  }

 private:
  static constexpr size_t kQueue = 256;

  void work() {
    std::vector<char> buf(1 << 20);
    for (;;) {
      std::unique_lock lock(mu_);
      more_.wait(lock, [&] { return done_ || !jobs_.empty(); });
      if (jobs_.empty()) return;
      Read r{std::move(jobs_.front()), {}, 0, {}};
      jobs_.pop_front();
      room_.notify_one();
      lock.unlock();
      read(r, buf);
      lock.lock();
      // Sound files with nothing to record are forgotten: a million of them cost nothing.
      if (r.fault || !r.madeDigest.empty()) reads_.push_back(std::move(r));
    }
  }

  void read(Read& r, std::vector<char>& buf) {
    const Job& j = r.job;
    if (cancel_.cancelled()) return;
    base::Fd fd(openQuietly(j.dir->get(), j.name, O_RDONLY | O_NONBLOCK));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0) {
      r.fault = errno == ENOENT ? Fault::Missing : Fault::Unreadable;
      r.code = errno;
      return;
    }
    if (!S_ISREG(st.st_mode) || st.st_size != j.entry.size) {
      r.fault = Fault::Damaged;
      progress_(j, 0);
      return;
    }
    auto d = digestFd(fd.get(), j.entry.size, buf, j.shown, &cancel_);
    putAccessTimeBack(fd.get(), st);
    progress_(j, j.entry.size);
    if (!d) {
      if (base::isError(d.error(), base::cancelledError())) return;
      r.fault = d.error().code() == ENODATA ? Fault::Damaged : Fault::Unreadable;
      r.code = d.error().code();
      return;
    }
    if (j.entry.digest.empty()) {
      // A copy whose time is not the recorded one may be another file: no digest made from it.
      if (closeTimes(j.entry.mtimeSec, j.entry.mtimeNsec, st)) r.madeDigest = std::move(*d);
    } else if (*d != j.entry.digest) {
      r.fault = Fault::Damaged;
    }
  }

  const base::CancelToken& cancel_;
  std::function<void(const Job&, int64_t)> progress_;
  std::mutex mu_;
  std::condition_variable more_, room_;
  std::deque<Job> jobs_;
  std::vector<Read> reads_;
  bool done_ = false;
  std::vector<std::thread> pool_;
};

// A folder of the record, open on the drive, and which of its names the record named.
struct Frame {
  std::string rel;  // "" for the version's top
  SharedFd fd;      // null where the drive lacks the folder (or it could not be read)
  std::vector<base::DirName> names;  // sorted by name
  std::vector<bool> named;
};

// One version: its top folder and its record.
struct Version {
  std::string name;  // "" for the current backup
  int topFd = -1;
  std::string recordName;
  std::string shown;  // the record, in messages
  // A run of the history holds only what it kept whole: the tops of those trees.
  std::optional<std::vector<std::string>> keptTops;
};

class Verifier {
 public:
  explicit Verifier(const VerifyOptions& o) : o_(o) {}
  VerifyResult run();

 private:
  Error openDst();
  void countTotals(const Version& v);
  Error verifyVersion(const Version& v);
  Error walkRecord(const Version& v, RecordReader& reader, std::vector<Frame>& frames);
  void collect(const Version& v);
  Frame frameOf(const Version& v, const std::string& rel, SharedFd fd);
  void pop(std::vector<Frame>& frames, const Version& v);
  void entry(const Version& v, std::vector<Frame>& frames, const EntryRecord& e, size_t index);
  void link(const Version& v, const Frame& parent, const std::string& name, const EntryRecord& e,
            const struct stat& st);
  bool expected(const Version& v, const std::string& rel) const;
  // `dir` and `name`: where the entry is or belongs on the drive, for a repair of a history run.
  void find(Fault f, const Version& v, const EntryRecord& e, int code = 0, SharedFd dir = nullptr,
            std::string name = {});
  void findRel(Fault f, const Version& v, const std::string& rel, int code = 0);
  // A finding at `order`, its place in the order of the tree.
  void findAt(size_t order, Fault f, const Version& v, const EntryRecord& e, int code,
              SharedFd dir = nullptr, std::string name = {});
  void report(const Job& j, int64_t bytes);
  Error lock();
  Error keepDigests(const Version& v, const struct stat& before);
  std::vector<Version> historyVersions();
  void repair();
  void finish();

  const VerifyOptions& o_;
  VerifyResult r_;
  std::string dst_;
  bool atDriveTop_ = false;
  base::Fd dstFd_, historyFd_;
  std::optional<DestinationLock> lock_;
  std::unique_ptr<Readers> readers_;
  base::StoredNames held_;  // the current backup's entries the drive holds under other names
  size_t order_ = 0;
  std::vector<Found> found_;
  std::vector<std::pair<size_t, std::string>> made_;  // digests made for the version being read
  std::mutex progressMu_;
  Progress p_;
  Clock::time_point start_ = Clock::now();
};

Error Verifier::openDst() {
  dst_ = base::path::clean(o_.Dst);
  dstFd_.reset(::open(dst_.c_str(), O_RDONLY | O_DIRECTORY | O_NOATIME | O_CLOEXEC));
  if (!dstFd_ && errno == EPERM) dstFd_.reset(::open(dst_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dstFd_) return base::errnoError(base::Op::Open, dst_, errno);
  historyFd_.reset(openFolderQuietly(dstFd_.get(), kHistoryDir));
  struct stat st {};
  if (!historyFd_ || ::fstatat(historyFd_.get(), kRecordName, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return Error::make(ErrorKind::NothingToVerify, {dst_});
  }
  atDriveTop_ = AtDriveTop(dst_);
  return CheckUnlocked(dst_);
}

bool Verifier::expected(const Version& v, const std::string& rel) const {
  if (!v.keptTops) return true;
  return std::any_of(v.keptTops->begin(), v.keptTops->end(), [&](const std::string& top) {
    return rel == top || base::path::isInside(rel, top);
  });
}

void Verifier::findRel(Fault f, const Version& v, const std::string& rel, int code) {
  found_.push_back(
      {order_++, VerifyFinding{f, v.name, rel, code, Mend::None, {}}, std::nullopt, {}, {}});
}

void Verifier::find(Fault f, const Version& v, const EntryRecord& e, int code, SharedFd dir,
                    std::string name) {
  findAt(order_++, f, v, e, code, std::move(dir), std::move(name));
}

void Verifier::findAt(size_t order, Fault f, const Version& v, const EntryRecord& e, int code,
                      SharedFd dir, std::string name) {
  found_.push_back(
      {order, VerifyFinding{f, v.name, e.rel, code, Mend::None, {}}, std::nullopt, {}, {}});
  // Only files are mended.
  bool mendable = !o_.RepairFrom.empty() && S_ISREG(e.mode) && f != Fault::Unrecorded;
  if (!mendable) return;
  found_.back().entry = e;
  if (!v.name.empty()) {
    found_.back().dir = std::move(dir);
    found_.back().name = std::move(name);
  }
}

void Verifier::report(const Job& j, int64_t bytes) {
  std::lock_guard lock(progressMu_);
  ++p_.FilesDone;
  p_.BytesDone += bytes;
  p_.Current = j.shown;
  double secs = std::chrono::duration<double>(Clock::now() - start_).count();
  p_.Speed = secs > 0 ? static_cast<double>(p_.BytesDone) / secs : 0;
  p_.Fraction = p_.BytesTotal > 0 ? static_cast<double>(p_.BytesDone) / static_cast<double>(p_.BytesTotal) : 0;
  p_.Remaining = p_.Speed > 0 ? static_cast<int64_t>(static_cast<double>(p_.BytesTotal - p_.BytesDone) / p_.Speed) : -1;
  if (o_.Progress) o_.Progress(p_);
}

// What the versions to read hold in all, for the progress: their records read through once.
void Verifier::countTotals(const Version& v) {
  auto reader = RecordReader::open(historyFd_.get(), v.recordName, v.shown);
  if (!reader || !*reader) return;
  EntryRecord e;
  for (auto more = (*reader)->next(e); more && *more; more = (*reader)->next(e)) {
    if (!S_ISREG(e.mode) || !expected(v, e.rel)) continue;
    ++p_.FilesTotal;
    p_.BytesTotal += e.size;
  }
}

Frame Verifier::frameOf(const Version& v, const std::string& rel, SharedFd fd) {
  Frame f{rel, std::move(fd), {}, {}};
  if (!f.fd) return f;
  auto names = base::readDirNames(f.fd->get());
  if (!names) {
    findRel(Fault::Unreadable, v, rel.empty() ? "." : rel, names.error());
    f.fd.reset();
    return f;
  }
  for (base::DirName& n : *names) {
    // A run's unfinished entries, and what the backup's top shares with its own folder and the
    // drive's: never the user's.
    if (base::isTempName(n.name)) continue;
    if (rel.empty() && v.name.empty() &&
        (n.name == kHistoryDir || (atDriveTop_ && IsDriveOwnName(n.name)))) {
      continue;
    }
    f.names.push_back(std::move(n));
  }
  std::sort(f.names.begin(), f.names.end(),
            [](const base::DirName& a, const base::DirName& b) { return a.name < b.name; });
  f.named.assign(f.names.size(), false);
  return f;
}

// Leaves the innermost folder: what it holds that the record never named is unrecorded.
void Verifier::pop(std::vector<Frame>& frames, const Version& v) {
  Frame& f = frames.back();
  for (size_t i = 0; i < f.names.size(); ++i) {
    if (!f.named[i]) findRel(Fault::Unrecorded, v, base::path::join(f.rel, f.names[i].name));
  }
  frames.pop_back();
}

void Verifier::entry(const Version& v, std::vector<Frame>& frames, const EntryRecord& e,
                     size_t index) {
  while (frames.size() > 1 && !base::path::isInside(e.rel, frames.back().rel)) pop(frames, v);
  Frame& parent = frames.back();
  const std::string name = driveName(e);
  if (v.name.empty() && !e.stored.empty()) held_.add(e.rel, e.stored);
  auto it = std::lower_bound(parent.names.begin(), parent.names.end(), name,
                             [](const base::DirName& a, const std::string& b) { return a.name < b; });
  const bool there = parent.fd && it != parent.names.end() && it->name == name;
  if (there) parent.named[static_cast<size_t>(it - parent.names.begin())] = true;
  const bool dir = S_ISDIR(e.mode);
  // A file the folder lists as one goes to the readers as it is: its status is theirs to take,
  // two at a time, which on a cold drive is what its speed depends on.
  if (there && S_ISREG(e.mode) && it->type == DT_REG) {
    ++r_.Checked;
    readers_->add(Job{order_++, index, parent.fd, name, v.name.empty() ? e.rel : v.name + "/" + e.rel, e});
    return;
  }
  struct stat st {};
  if (!there || ::fstatat(parent.fd->get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    int code = there ? errno : 0;
    if (code != 0 && code != ENOENT) {
      find(Fault::Unreadable, v, e, code, parent.fd, name);
    } else if (expected(v, e.rel)) {
      find(Fault::Missing, v, e, 0, parent.fd, name);
    }
    if (dir) frames.push_back(Frame{e.rel, nullptr, {}, {}});
    return;
  }
  if (dir) {
    int fd = S_ISDIR(st.st_mode) ? openFolderQuietly(parent.fd->get(), name) : -1;
    if (fd < 0) S_ISDIR(st.st_mode) ? find(Fault::Unreadable, v, e, errno) : find(Fault::Damaged, v, e);
    frames.push_back(fd < 0 ? Frame{e.rel, nullptr, {}, {}}
                            : frameOf(v, e.rel, std::make_shared<base::Fd>(fd)));
    return;
  }
  ++r_.Checked;
  if (S_ISREG(e.mode)) {
    readers_->add(Job{order_++, index, parent.fd, name, v.name.empty() ? e.rel : v.name + "/" + e.rel, e});
  } else if (S_ISLNK(e.mode)) {
    link(v, parent, name, e, st);
  } else if ((st.st_mode & S_IFMT) != (e.mode & S_IFMT)) {
    find(Fault::Damaged, v, e);
  }
}

// A link holds its text; a drive that makes no links holds the text as a small file.
void Verifier::link(const Version& v, const Frame& parent, const std::string& name,
                    const EntryRecord& e, const struct stat& st) {
  std::string text;
  if (S_ISLNK(st.st_mode)) {
    auto t = base::readLinkAt(parent.fd->get(), name, name);
    if (!t) return find(Fault::Unreadable, v, e, t.error().code());
    text = std::move(*t);
  } else if (S_ISREG(st.st_mode) && st.st_size == static_cast<off_t>(e.link.size())) {
    base::Fd fd(openQuietly(parent.fd->get(), name, O_RDONLY | O_NONBLOCK));
    text.resize(e.link.size());
    if (!fd || ::pread(fd.get(), text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
      return find(Fault::Unreadable, v, e, fd ? errno : EIO);
    }
    putAccessTimeBack(fd.get(), st);
  } else {
    return find(Fault::Damaged, v, e);
  }
  if (text != e.link) find(Fault::Damaged, v, e);
}

Error Verifier::walkRecord(const Version& v, RecordReader& reader, std::vector<Frame>& frames) {
  EntryRecord e;
  for (size_t index = 0;; ++index) {
    if (o_.Cancel.cancelled()) return base::cancelledError();
    auto more = reader.next(e);
    if (!more) return more.error();
    if (!*more) break;
    entry(v, frames, e, index);
  }
  while (!frames.empty()) pop(frames, v);
  return {};
}

// What the readers found, among the rest.
void Verifier::collect(const Version& v) {
  for (Read& read : readers_->close()) {
    if (!read.madeDigest.empty()) made_.emplace_back(read.job.index, std::move(read.madeDigest));
    if (read.fault) {
      findAt(read.job.order, *read.fault, v, read.job.entry, read.code, read.job.dir,
             read.job.name);
    }
  }
  readers_.reset();
}

Error Verifier::verifyVersion(const Version& v) {
  struct stat before {};
  ::fstatat(historyFd_.get(), v.recordName.c_str(), &before, AT_SYMLINK_NOFOLLOW);
  auto reader = RecordReader::open(historyFd_.get(), v.recordName, v.shown);
  if (!reader) return reader.error();
  if (!*reader) return {};
  made_.clear();
  readers_ = std::make_unique<Readers>(o_.Threads, o_.Cancel,
                                       [this](const Job& j, int64_t b) { report(j, b); });
  std::vector<Frame> frames;
  int top = ::fcntl(v.topFd, F_DUPFD_CLOEXEC, 0);
  frames.push_back(frameOf(v, "", top < 0 ? nullptr : std::make_shared<base::Fd>(top)));
  Error err = walkRecord(v, **reader, frames);
  collect(v);
  if (o_.Cancel.cancelled()) return base::cancelledError();
  if (err) return err;
  if (Error e = keepDigests(v, before)) r_.DigestsNotKept = e;
  return {};
}

Error Verifier::lock() {
  if (lock_) return {};
  auto l = DestinationLock::take(dstFd_.get(), dst_);
  if (!l) return l.error();
  lock_.emplace(std::move(*l));
  return {};
}

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_ino == b.st_ino && a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// The record again, with the digests it lacked: only where it is still the one that was read.
Error Verifier::keepDigests(const Version& v, const struct stat& before) {
  if (made_.empty()) return {};
  if (Error e = lock()) return e;
  struct stat now {};
  if (::fstatat(historyFd_.get(), v.recordName.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
      !sameFile(before, now)) {
    return Error::make(ErrorKind::RecordRewritten, {v.shown});
  }
  std::sort(made_.begin(), made_.end());
  auto reader = RecordReader::open(historyFd_.get(), v.recordName, v.shown);
  if (!reader) return reader.error();
  if (!*reader) return {};
  RecordWriter out(historyFd_.get(), v.recordName, v.shown);
  EntryRecord e;
  auto made = made_.begin();
  for (size_t index = 0;; ++index) {
    auto more = (*reader)->next(e);
    if (!more) return more.error();
    if (!*more) break;
    if (made != made_.end() && made->first == index) e.digest = (made++)->second;
    out.add(e);
  }
  if (Error err = out.commit()) return err;
  r_.Recorded += static_cast<int64_t>(made_.size());
  made_.clear();
  return {};
}

// The runs of the history with their records: those without one are named, not read.
std::vector<Version> Verifier::historyVersions() {
  std::vector<Version> out;
  for (const HistoryRun& run : historyRunsAt(historyFd_.get())) {
    Version v;
    v.name = run.name;
    v.recordName = runRecordName(run.name);
    v.shown = base::path::join(dst_, kHistoryDir, v.recordName);
    struct stat st {};
    const bool recorded =
        ::fstatat(historyFd_.get(), v.recordName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    std::vector<std::string> kept;
    RunChanges changes = recordOf(historyFd_.get(), run.name, base::path::join(dst_, kHistoryDir, run.name));
    for (const RunChange& c : changes.events) {
      if (c.kind == RunChange::Kept) kept.push_back(c.rel);
    }
    // A run that kept nothing whole holds nothing to read.
    if (kept.empty()) continue;
    if (!recorded) {
      r_.RunsWithoutRecord.push_back(run.name);
      continue;
    }
    v.keptTops = std::move(kept);
    out.push_back(std::move(v));
  }
  return out;
}

void Verifier::repair() {
  std::vector<RepairItem> items;
  std::vector<HistoryRepairItem> kept;
  for (Found& f : found_) {
    if (!f.entry) continue;
    if (f.finding.version.empty()) {
      items.push_back({&f.finding, std::move(*f.entry), {}});
    } else {
      std::string shown =
          base::path::join(base::path::join(dst_, kHistoryDir), f.finding.version, f.finding.rel);
      kept.push_back({&f.finding, std::move(*f.entry), std::move(f.dir), f.name, std::move(shown)});
    }
  }
  if (items.empty() && kept.empty()) return;
  if (Error e = lock()) {
    for (RepairItem& item : items) {
      item.finding->mend = Mend::Failed;
      item.finding->mendError = e;
    }
    for (HistoryRepairItem& item : kept) {
      item.finding->mend = Mend::Failed;
      item.finding->mendError = e;
    }
    return;
  }
  if (!kept.empty()) repairHistoryFromSource(o_.RepairFrom, kept, o_.Cancel);
  if (items.empty()) return;
  repairFromSource(dstFd_.get(), dst_, o_.RepairFrom, held_, items, o_.Cancel);
  made_.clear();
  std::vector<std::pair<std::string, std::string>> digests;
  for (RepairItem& item : items) {
    if (!item.madeDigest.empty()) digests.emplace_back(item.entry.rel, item.madeDigest);
  }
  if (digests.empty()) return;
  // The mended copies' digests, where the record had none: by the entries' places in it.
  struct stat before {};
  ::fstatat(historyFd_.get(), kRecordName, &before, AT_SYMLINK_NOFOLLOW);
  auto reader = RecordReader::open(historyFd_.get(), kRecordName, kRecordName);
  if (!reader || !*reader) return;
  EntryRecord e;
  std::sort(digests.begin(), digests.end());
  for (size_t index = 0;; ++index) {
    auto more = (*reader)->next(e);
    if (!more || !*more) break;
    auto it = std::lower_bound(digests.begin(), digests.end(), std::make_pair(e.rel, std::string()));
    if (it != digests.end() && it->first == e.rel) made_.emplace_back(index, it->second);
  }
  Version current;
  current.recordName = kRecordName;
  current.shown = base::path::join(dst_, kHistoryDir, kRecordName);
  (void)keepDigests(current, before);
}

void Verifier::finish() {
  std::stable_sort(found_.begin(), found_.end(),
                   [](const Found& a, const Found& b) { return a.order < b.order; });
  for (Found& f : found_) {
    switch (f.finding.fault) {
      case Fault::Damaged: ++r_.Damaged; break;
      case Fault::Missing: ++r_.Missing; break;
      case Fault::Unrecorded: ++r_.Unrecorded; break;
      case Fault::Unreadable: ++r_.Unreadable; break;
    }
    if (f.finding.mend == Mend::Repaired) ++r_.Repaired;
    if (f.finding.mend == Mend::Lost) ++r_.Lost;
    if (r_.Findings.size() < VerifyResult::kKeptFindings) r_.Findings.push_back(std::move(f.finding));
  }
  r_.Bytes = p_.BytesDone;
}

VerifyResult Verifier::run() {
  if (Error e = openDst()) {
    r_.err = e;
    return r_;
  }
  Version current;
  current.topFd = dstFd_.get();
  current.recordName = kRecordName;
  current.shown = base::path::join(dst_, kHistoryDir, kRecordName);
  std::vector<Version> versions{current};
  std::vector<base::Fd> runFds;
  if (o_.History) {
    for (Version& v : historyVersions()) {
      runFds.emplace_back(openFolderQuietly(historyFd_.get(), v.name));
      v.topFd = runFds.back().get();
      versions.push_back(std::move(v));
    }
  }
  for (const Version& v : versions) countTotals(v);
  for (const Version& v : versions) {
    if (v.topFd < 0) {
      findRel(Fault::Unreadable, v, ".", EIO);
      continue;
    }
    if (Error e = verifyVersion(v)) {
      r_.err = e;
      break;
    }
  }
  if (!r_.err && !o_.RepairFrom.empty()) repair();
  if (!r_.err && o_.Cancel.cancelled()) r_.err = base::cancelledError();
  finish();
  return r_;
}

}  // namespace

VerifyResult Verify(const VerifyOptions& o) {
  return Verifier(o).run();
}

}  // namespace kelvo::backup
