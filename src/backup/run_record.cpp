// The records of a run, written once its steps are done: the current backup's whole, and the
// history run's. The old record and the plan's steps are both in the order of the tree, so one
// pass merges them.
#include "backup/run_record.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <optional>
#include <unordered_map>
#include <vector>

#include "base/fd.h"
#include "base/fs.h"
#include "base/path.h"
#include "base/tree_cursor.h"
#include "base/xattr.h"

namespace kelvo::backup {

using base::Error;

// The names of owners and groups, looked up once each.
class OwnerNames {
 public:
  const std::string& user(uid_t uid) {
    auto [it, added] = users_.try_emplace(uid);
    if (added) {
      passwd pw{}, *found = nullptr;
      std::vector<char> buf(16384);
      if (::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == 0 && found) {
        it->second = found->pw_name;
      }
    }
    return it->second;
  }
  const std::string& group(gid_t gid) {
    auto [it, added] = groups_.try_emplace(gid);
    if (added) {
      group_t gr{}, *found = nullptr;
      std::vector<char> buf(16384);
      if (::getgrgid_r(gid, &gr, buf.data(), buf.size(), &found) == 0 && found) {
        it->second = found->gr_name;
      }
    }
    return it->second;
  }

 private:
  using group_t = struct ::group;
  std::unordered_map<uid_t, std::string> users_;
  std::unordered_map<gid_t, std::string> groups_;
};

EntryRecord recordOfStep(const Step& s, int dirFd, OwnerNames& names) {
  EntryRecord e;
  e.rel = std::string(s.rel);
  e.mode = s.mode;
  e.uid = s.uid;
  e.gid = s.gid;
  e.owner = names.user(s.uid);
  e.group = names.group(s.gid);
  e.mtimeSec = s.mtimeSec;
  e.mtimeNsec = static_cast<uint32_t>(s.mtimeNsec);
  e.size = s.size;
  e.changedSec = s.ctimeSec;
  e.changedNsec = static_cast<uint32_t>(s.ctimeNsec);
  if (dirFd < 0) return e;
  const std::string name = base::path::base(std::string(s.rel));
  if (S_ISLNK(s.mode)) {
    if (auto text = base::readLinkAt(dirFd, name, name)) e.link = std::move(*text);
  }
  if (auto xattrs = base::readXattrsAt(dirFd, name)) {
    for (auto& [key, value] : *xattrs) e.xattrs.push_back({std::move(key), std::move(value)});
  }
  return e;
}

namespace {

bool changesDrive(Action a) {
  switch (a) {
    case Action::CopyNew:
    case Action::Replace:
    case Action::MakeLink:
    case Action::MakeDir:
    case Action::FixMode:
    case Action::Remove:
      return true;
    default:
      return false;
  }
}

// The old record, one entry ahead. The entry taken last stays readable until the next is
// taken; both keep their strings' room, so that reading a million entries allocates little.
class OldRecord {
 public:
  OldRecord(int historyFd, const std::string& shown) {
    auto r = RecordReader::open(historyFd, kRecordName, shown);
    if (r && *r) reader_ = std::move(*r);
    advance();
  }
  const EntryRecord* peek() const { return has_ ? &next_ : nullptr; }
  const EntryRecord& take() {
    std::swap(taken_, next_);
    takenEnd_ = reader_ ? reader_->offset() : takenEnd_;
    advance();
    return taken_;
  }
  // Where in the file the entry taken last ends.
  uint64_t takenEnd() const { return takenEnd_; }
  // Read to its end and sound: what it said of every entry is known.
  bool whole() const { return whole_; }
  bool exists() const { return exists_; }

 private:
  void advance() {
    has_ = false;
    if (!reader_) return;
    exists_ = true;
    auto more = reader_->next(next_);
    // A damaged old record is worth nothing past the damage: the entries after it are unknown,
    // and the run goes on without them.
    if (!more || !*more) {
      whole_ = more.has_value();
      reader_.reset();
      return;
    }
    has_ = true;
  }
  std::unique_ptr<RecordReader> reader_;
  EntryRecord next_, taken_;
  uint64_t takenEnd_ = kRecordHeader;
  bool has_ = false;
  bool whole_ = false;
  bool exists_ = false;
};

// The same entry but for when the source last changed it: nothing a restore gives back differs.
bool sameGivenBack(const EntryRecord& a, const EntryRecord& b) {
  return a.mode == b.mode && a.uid == b.uid && a.gid == b.gid && a.mtimeSec == b.mtimeSec &&
         a.mtimeNsec == b.mtimeNsec && a.size == b.size && a.link == b.link &&
         a.xattrs == b.xattrs && a.stored == b.stored;
}

// The source entry of `s` is as the old record has it, to its change time: what the record
// read of it then still holds.
bool sameSource(const Step& s, const EntryRecord& old) {
  return old.mode == s.mode && old.uid == s.uid && old.gid == s.gid && old.size == s.size &&
         old.mtimeSec == s.mtimeSec && old.mtimeNsec == static_cast<uint32_t>(s.mtimeNsec) &&
         old.changedSec == s.ctimeSec && old.changedNsec == static_cast<uint32_t>(s.ctimeNsec);
}

class Merge {
 public:
  explicit Merge(const RunRecordInput& in)
      : in_(in),
        old_(in.historyFd, base::path::join(in.historyShown, kRecordName)),
        src_(in.plan.Src, base::TreeCursor::Missing::Fail, base::Mounts::Cross) {
    src_.adoptRoot(in.srcRootFd);
    if (!in.run.empty()) {
      std::string name = runRecordName(in.run);
      run_.emplace(in.historyFd, name, base::path::join(in.historyShown, name));
    }
  }

  Error run() {
    const auto& steps = in_.plan.Steps;
    for (size_t i = 0; i < steps.size(); ++i) {
      const Step& s = steps[i];
      if (s.action == Action::Refuse || s.action == Action::RemoveTemp) continue;
      // What the old record holds before this step's entry is no step's: carried over.
      while (old_.peek() && treeBefore(old_.peek()->rel, s.rel)) oldOnly(old_.take());
      const EntryRecord* old = nullptr;
      if (old_.peek() && old_.peek()->rel == s.rel) old = &old_.take();
      StepOutcome out = changesDrive(s.action)
                            ? static_cast<StepOutcome>(in_.outcomes[i].load(std::memory_order_relaxed))
                            : StepOutcome::Done;
      step(i, s, out, old);
    }
    while (old_.peek()) oldOnly(old_.take());
    // Without the whole old record the run's own would miss what it kept: better none, which a
    // restore as of an earlier date takes for "not known" rather than for "unchanged".
    if (run_ && old_.whole()) {
      if (Error e = run_->commit()) return e;
    }
    // An unchanged backup keeps its record as it is: the drive is not written for nothing.
    if (!in_.current || (!current_ && old_.whole())) return {};
    return writer().commit();
  }

 private:
  void step(size_t i, const Step& s, StepOutcome out, const EntryRecord* old) {
    // What stood there went into the history (or away, without one), with all it held.
    const bool took = out == StepOutcome::Done &&
                      (s.action == Action::Remove || s.action == Action::Replace ||
                       (s.action == Action::MakeDir && s.found != 0));
    if (took) {
      gone_ = std::string(s.rel);
      if (old) kept(*old);
      old = nullptr;
      writer();
    }
    const bool asItWas = out == StepOutcome::NotReached ||
                         (out == StepOutcome::Failed &&
                          (s.action == Action::Remove || s.action == Action::FixMode));
    if (asItWas || s.action == Action::Remove || out != StepOutcome::Done) {
      if (old) onTheWay(*old);
      if (old && asItWas) keepOld(*old);
      if (old && !asItWas) writer();
      return;
    }
    if (old && (s.action == Action::Leave || s.action == Action::KeepDir) && sameSource(s, *old)) {
      onTheWay(*old);
      keepOld(*old);
      return;
    }
    Error err;
    int dir = src_.parentOf(s.rel, err);
    EntryRecord now = recordOfStep(s, dir, names_);
    if (std::string_view held = in_.plan.DstNames.leafOf(s.rel); held != base::path::relName(s.rel)) {
      now.stored = held;
    }
    now.digest = digestOf(i, s, old);
    // Changed in place (bits, owner, time, attributes): the run's record tells how it was.
    if (old) onTheWay(*old, !sameGivenBack(*old, now));
    if (old && *old == now) {
      keepOld(*old);
    } else {
      writer().add(now);
    }
  }

  // The contents' digest: made as this run copied them, or the old record's where the copy there
  // is the one it describes (the same size and time, so the run left it alone).
  std::string digestOf(size_t i, const Step& s, const EntryRecord* old) const {
    if (!S_ISREG(s.mode)) return {};
    if (s.action == Action::CopyNew || s.action == Action::Replace) {
      return in_.digests ? in_.digests->of(i) : std::string();
    }
    bool same = old && S_ISREG(old->mode) && old->size == s.size && old->mtimeSec == s.mtimeSec &&
                old->mtimeNsec == static_cast<uint32_t>(s.mtimeNsec);
    return same ? old->digest : std::string();
  }

  // An entry of the old record that the new one holds as it was. Until the two differ, nothing
  // is written: the old record's bytes up to here are the new one's.
  void keepOld(const EntryRecord& e) {
    if (current_) return current_->add(e);
    sameUpTo_ = old_.takenEnd();
    ++sameEntries_;
  }

  // The new record, begun on the first difference with the old one's entries that came before.
  RecordWriter& writer() {
    if (current_) return *current_;
    const std::string shown = base::path::join(in_.historyShown, kRecordName);
    current_.emplace(in_.historyFd, kRecordName, shown);
    if (sameEntries_ > 0) {
      std::string framed(sameUpTo_ - kRecordHeader, '\0');
      base::Fd fd(::openat(in_.historyFd, kRecordName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
      bool read = fd && ::pread(fd.get(), framed.data(), framed.size(), kRecordHeader) ==
                            static_cast<ssize_t>(framed.size());
      fd.reset();
      // The old record cannot be read again: the new one goes without what came before, and
      // the next run's record has it whole again.
      if (read) current_->addFramed(framed, sameEntries_);
    }
    return *current_;
  }

  void oldOnly(const EntryRecord& e) {
    if (!gone_.empty() && base::path::isInside(e.rel, gone_)) {
      writer();
      return kept(e);
    }
    onTheWay(e);
    keepOld(e);
  }

  // An entry of the old record that stays in the backup: a folder that later entries of the run's
  // record may lie in, or (`changed`) one whose state before the run that record keeps.
  void onTheWay(const EntryRecord& e, bool changed = false) {
    if (!run_) return;
    popTo(e.rel);
    if (S_ISDIR(e.mode)) way_.push_back({e, false});
    if (!changed) return;
    writeWay();
    if (!S_ISDIR(e.mode)) run_->add(e);
  }

  // An entry of the old record that the run moved into its history, after the folders on its way.
  void kept(const EntryRecord& e) {
    if (!run_) return;
    popTo(e.rel);
    writeWay();
    run_->add(e);
  }

  void writeWay() {
    for (Folder& f : way_) {
      if (!f.written) run_->add(f.entry);
      f.written = true;
    }
  }

  void popTo(std::string_view rel) {
    while (!way_.empty() && !base::path::isInside(rel, way_.back().entry.rel)) way_.pop_back();
  }

  struct Folder {
    EntryRecord entry;
    bool written;
  };
  const RunRecordInput& in_;
  OldRecord old_;
  std::optional<RecordWriter> current_;  // made on the first difference
  uint64_t sameUpTo_ = kRecordHeader;     // the old record's bytes the new one begins with
  uint64_t sameEntries_ = 0;
  std::optional<RecordWriter> run_;
  base::TreeCursor src_;
  OwnerNames names_;
  std::string gone_;         // the last entry the run took away, with all below it
  std::vector<Folder> way_;  // the old record's folders that hold the current entry
};

}  // namespace

Error writeRunRecords(const RunRecordInput& in) {
  return Merge(in).run();
}

}  // namespace kelvo::backup
