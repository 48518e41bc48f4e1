// The applier: carries out a plan in three rounds. The folders first, in the order of the tree;
// then the files, links and removals, folder by folder, on two threads; then the folders' own
// bits and times, deepest first, once what they hold is done.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "backup/entry_ops.h"
#include "backup/history.h"
#include "backup/lock.h"
#include "backup/restore.h"
#include "backup/run_record.h"
#include "backup/top_folder.h"
#include "backup/internal.h"
#include "backup/meter.h"
#include "base/fd.h"
#include "base/fs.h"
#include "base/path.h"
#include "base/volume.h"

namespace kelvo::backup {

using base::Error;
using Clock = std::chrono::steady_clock;

namespace {


// Steps in a row that share a folder, taken by one thread at a time.
struct Group {
  size_t begin, end;
  uint32_t folder;  // slot of the folder that holds them; 0 is the root
};

// The folders of a plan (slot i + 1 is folders[i]) and its other steps in groups.
struct Layout {
  struct Folder {
    size_t step;
    uint32_t parent;
  };
  std::vector<Folder> folders;
  std::vector<Group> groups;
};

bool isFolderStep(const Step& s) {
  return s.action == Action::MakeDir || s.action == Action::KeepDir;
}

bool holds(std::string_view dir, std::string_view rel) {
  return rel.size() > dir.size() && rel.starts_with(dir) && rel[dir.size()] == '/';
}

Layout layOut(const Plan& plan) {
  // Small enough that two threads share a big folder, large enough to keep each on its own.
  constexpr size_t kGroup = 64;
  Layout out;
  std::vector<uint32_t> open;  // slots of the folders that hold the current step
  for (size_t i = 0; i < plan.Steps.size(); ++i) {
    const Step& s = plan.Steps[i];
    while (!open.empty() && !holds(plan.Steps[out.folders[open.back() - 1].step].rel, s.rel)) {
      open.pop_back();
    }
    uint32_t parent = open.empty() ? 0 : open.back();
    if (isFolderStep(s)) {
      out.folders.push_back({i, parent});
      open.push_back(static_cast<uint32_t>(out.folders.size()));
      continue;
    }
    Group* last = out.groups.empty() ? nullptr : &out.groups.back();
    if (last && last->end == i && last->folder == parent && i - last->begin < kGroup) {
      last->end = i + 1;
    } else {
      out.groups.push_back({i, i + 1, parent});
    }
  }
  return out;
}

// One thread's share of a run.
struct Lane {
  Lane(const Plan& plan, int slot)
      : src(plan.Src, base::TreeCursor::Missing::Fail, base::Mounts::Cross),
        dst(plan.Dst, base::TreeCursor::Missing::Fail),
        slot(slot) {
    if (!plan.DstNames.empty()) dst.holdsUnder(&plan.DstNames);
    if (!plan.SrcNames.empty() && !plan.SrcNames[0].empty()) src.holdsUnder(&plan.SrcNames[0]);
  }
  base::TreeCursor src, dst;
  std::vector<std::unique_ptr<base::TreeCursor>> more;  // by Plan::MoreSrc, made on first use
  HistorySpot historySpot;

  base::TreeCursor& srcFor(const Plan& plan, uint32_t root) {
    if (root == 0 || root > plan.MoreSrc.size()) return src;
    if (more.size() < root) more.resize(root);
    auto& cursor = more[root - 1];
    if (!cursor) {
      cursor = std::make_unique<base::TreeCursor>(plan.MoreSrc[root - 1],
                                                  base::TreeCursor::Missing::Fail, base::Mounts::Cross);
      if (root < plan.SrcNames.size()) cursor->holdsUnder(&plan.SrcNames[root]);
    }
    return *cursor;
  }
  int slot;
  Stats st;
  std::vector<std::pair<size_t, Stats::Failure>> errors;  // by step
  bool cancelled = false;
};

class Applier {
 public:
  Applier(const Plan& plan, const Options& o)
      : plan_(plan),
        o_(o),
        threads_(std::clamp(o.Threads, 1, 2)),
        layout_(layOut(plan)),
        meter_(plan, o, threads_),
        dirty_(std::make_unique<std::atomic<bool>[]>(layout_.folders.size() + 1)),
        finish_(layout_.folders.size() + 1, false),
        made_(layout_.folders.size() + 1, false),
        unmade_(layout_.folders.size() + 1, false),
        outcomes_(std::make_unique<std::atomic<uint8_t>[]>(plan.Steps.size())) {
    made_[0] = plan.DstId == base::DirId{};
    for (size_t i = 0; i <= layout_.folders.size(); ++i) dirty_[i] = false;
    for (size_t i = 0; i < plan.Steps.size(); ++i) outcomes_[i] = 0;
  }
  MirrorResult run();

 private:
  Error openRoots();
  Error startHistory(Stats& st);
  OpContext contextFor(Lane& lane, uint32_t root = 0);
  void prepare(Lane& lane);
  void folders(Lane& lane);
  void files(std::vector<std::unique_ptr<Lane>>& lanes);
  void work(Lane& lane, std::atomic<size_t>& next);
  void step(Lane& lane, size_t i, uint32_t folder);
  void act(Lane& lane, size_t i, uint32_t folder);
  Error carryOut(Lane& lane, OpContext& c, const Step& s, uint32_t folder, bool& changed);
  void done(size_t i, StepOutcome o) {
    outcomes_[i].store(static_cast<uint8_t>(o), std::memory_order_relaxed);
  }
  // Which records a run writes: both, or (a run that stopped before its copies were surely on
  // the drive) only its history run's, whose entries were there before it.
  enum class Records { All, KeptOnly };
  void writeRecords(Stats& st, Records which);
  void finishFolders(Lane& lane);
  void fail(Lane& lane, size_t i, Error why);
  std::optional<FolderState> folderBefore(std::string_view rel);
  void noteAdded(const Step& s, uint32_t folder);
  void noteFolderChange(const Step& s);
  void completed();
  Error flush();
  MirrorResult result(std::vector<std::unique_ptr<Lane>>& lanes, Error err);

  const Plan& plan_;
  const Options& o_;
  int threads_;
  Layout layout_;
  Meter meter_;
  std::unique_ptr<std::atomic<bool>[]> dirty_;  // by folder slot: an entry in it was written
  std::vector<bool> finish_;  // by folder slot: its bits or time are to be set
  std::vector<bool> made_;    // by folder slot: made by this run (all it holds is new)
  // By folder slot: a folder the run could not make, whose entries are not written anywhere
  // (where the drive folds case, their paths would lead into another folder).
  std::vector<bool> unmade_;
  std::unique_ptr<std::atomic<uint8_t>[]> outcomes_;  // by step: what became of it
  base::RemoveGuard guard_;
  std::optional<mode_t> umask_ = base::currentUmask();
  std::atomic<bool> noUnnamed_{::access("/proc/self/fd", X_OK) != 0};
  std::atomic<int> linkTimesFollow_{-1};
  base::Fd srcRoot_, dstRoot_;
  bool wrote_ = false;
  std::optional<DestinationLock> lock_;  // released after everything else of the run is done
  std::unique_ptr<HistoryKeeper> history_;
  std::unique_ptr<StepDigests> digests_;  // a backup's: its record keeps them
  std::unordered_map<std::string_view, const Plan::FolderBefore*> before_;  // made on first use
  std::mutex beforeMu_;
  Stats pruned_;
};

std::optional<FolderState> Applier::folderBefore(std::string_view rel) {
  std::lock_guard lock(beforeMu_);
  if (before_.empty()) {
    for (const Plan::FolderBefore& f : plan_.FoldersBefore) before_.emplace(f.rel, &f);
  }
  auto it = before_.find(rel);
  if (it == before_.end()) return std::nullopt;
  const Plan::FolderBefore& f = *it->second;
  return FolderState{f.mode, {static_cast<time_t>(f.mtimeSec), static_cast<long>(f.mtimeNsec)}};
}

// A folder of the backup whose bits or time the run sets: how they were, for the record.
void Applier::noteFolderChange(const Step& s) {
  if (!history_) return;
  std::optional<FolderState> was = folderBefore(s.rel);
  if (!was) return;
  bool same = was->mode == (s.mode & 07777) && was->mtime.tv_sec == s.mtimeSec &&
              was->mtime.tv_nsec == s.mtimeNsec;
  if (!same) history_->changedMeta(s.rel, *was);
}

// What the run made where nothing stood, for the record of what it changed; what lies in a folder
// it made is new with it.
void Applier::noteAdded(const Step& s, uint32_t folder) {
  if (history_ && s.found == 0 && !made_[folder]) history_->added(s.rel);
}

// The entries a run adds to the drive: each copy, link and folder it makes (what it replaces
// stays, in the history), and the history's own folders, about one for each folder whose
// entries it keeps.
int64_t entriesToMake(const Plan& plan) {
  int64_t entries = 1;
  std::optional<std::string_view> lastKeptIn;
  for (const Step& s : plan.Steps) {
    switch (s.action) {
      case Action::MakeDir:
      case Action::CopyNew:
      case Action::MakeLink:
        ++entries;
        break;
      case Action::Replace:
        ++entries;
        [[fallthrough]];
      case Action::Remove:
        if (base::path::relParent(s.rel) != lastKeptIn) {
          lastKeptIn = base::path::relParent(s.rel);
          ++entries;
        }
        break;
      default:
        break;
    }
  }
  return entries;
}

// The steps that copy a file's contents, whose digests the record keeps.
std::vector<size_t> fileCopies(const Plan& plan) {
  std::vector<size_t> out;
  for (size_t i = 0; i < plan.Steps.size(); ++i) {
    const Step& s = plan.Steps[i];
    bool copy = s.action == Action::CopyNew || s.action == Action::Replace;
    if (copy && S_ISREG(s.mode)) out.push_back(i);
  }
  return out;
}

bool writes(const Plan& plan) {
  // A restore's plan, made by hand, leaves its top folder to its caller.
  if (plan.SrcTop.mode != 0 && plan.DstTop.mode != 0 && topDiffers(plan)) return true;
  return std::any_of(plan.Steps.begin(), plan.Steps.end(), [](const Step& s) {
    if (s.action == Action::KeepDir) return s.bitsOrTime;
    return s.action != Action::Leave && s.action != Action::Refuse;
  });
}

Error Applier::openRoots() {
  srcRoot_.reset(::open(plan_.Src.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!srcRoot_) return base::errnoError(base::Op::Open, plan_.Src, errno);
  wrote_ = writes(plan_);
  // A run that writes nothing opens the destination only for its history's retention.
  if (o_.DstFd >= 0) {
    dstRoot_.reset(::fcntl(o_.DstFd, F_DUPFD_CLOEXEC, 0));
  } else if (!wrote_ && plan_.DstId == base::DirId{}) {
    return {};
  } else {
    if (wrote_) {
      if (Error e = makeTop(plan_.Dst)) return e;
    }
    // The root alone may be a link: the user chose it by that name.
    dstRoot_.reset(::open(plan_.Dst.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }
  struct stat st {}, src {};
  if (!dstRoot_ || ::fstat(dstRoot_.get(), &st) != 0) {
    return base::errnoError(base::Op::Open, plan_.Dst, errno);
  }
  // The folder the plan read, and no other that took its name since (a link, another mount).
  if (plan_.DstId != base::DirId{} && base::DirId::of(st) != plan_.DstId) {
    return Error::make(ErrorKind::DestinationReplaced, {plan_.Dst});
  }
  if (isSourceFolder(plan_, srcRoot_.get(), st)) {
    ::fstat(srcRoot_.get(), &src);
    return Error::make(base::DirId::of(st) == base::DirId::of(src) ? ErrorKind::SameFolders
                                                                   : ErrorKind::InsideSource);
  }
  guard_.dev = st.st_dev;
  guard_.spare = [this](const struct stat& s) { return isSourceFolder(plan_, srcRoot_.get(), s); };
  // One run at a time writes into a backup, from the first change to the last.
  if (o_.HistoryAtTop && (wrote_ || o_.History)) {
    auto lock = DestinationLock::take(dstRoot_.get(), plan_.Dst);
    if (!lock) return lock.error();
    lock_.emplace(std::move(*lock));
    if (lock_->note()) pruned_.Notes.push_back(lock_->note());
  } else if (o_.HistoryAtTop) {
    // A run that changes no copy still brings the record up to date, where it may write at all.
    if (auto lock = DestinationLock::take(dstRoot_.get(), plan_.Dst)) lock_.emplace(std::move(*lock));
  }
  if (wrote_ && plan_.SrcTop.mode != 0) closeTop(dstRoot_.get(), plan_);
  return {};
}

// Before anything is written: retention makes room and takes out history past its age, and
// what this run replaces or removes will go into a history folder of its own.
Error Applier::startHistory(Stats& st) {
  if (!o_.History || !dstRoot_) return {};
  // A run that writes nothing needs no room, and makes no history of its own.
  std::optional<Need> need;
  if (wrote_) need = Need(plan_.BytesToAllocate, entriesToMake(plan_));
  Pruned pruned = pruneHistoryAt(dstRoot_.get(), plan_.Dst, std::max<int64_t>(o_.HistoryDays, 1), need,
                                 std::time(nullptr));
  st.PrunedRuns = pruned.runs;
  st.PrunedBytes = pruned.bytes;
  if (pruned.runs > 0) {
    st.Notes.push_back(
        Error::make(pruned.mirrorFirst ? ErrorKind::HistoryPrunedForRoom : ErrorKind::HistoryPruned,
                    {std::to_string(pruned.runs), std::to_string(pruned.bytes)}));
  }
  if (pruned.err) return pruned.err;
  if (!wrote_) return {};
  history_ = std::make_unique<HistoryKeeper>(
      dstRoot_.get(), plan_.Dst, plan_.Started ? plan_.Started : std::time(nullptr),
      [this](std::string_view rel) { return folderBefore(rel); }, &plan_.DstNames);
  // What a restore to the original place needs to know.
  if (Error e = recordOrigin(dstRoot_.get(), plan_.Dst, plan_.Src)) st.Notes.push_back(e);
  return {};
}

OpContext Applier::contextFor(Lane& lane, uint32_t root) {
  OpContext c{plan_,    lane.srcFor(plan_, root), lane.dst, guard_, o_.Cancel, umask_, noUnnamed_,
              nullptr, nullptr, {}, 0};
  c.history = history_.get();
  c.historySpot = &lane.historySpot;
  c.linkTimesFollow = &linkTimesFollow_;
  c.digests = digests_.get();
  return c;
}

// A destination folder that is a source folder (a bind mount, say) is never written into.
void Applier::prepare(Lane& lane) {
  lane.dst.check = [this](int fd, const std::string& shown) -> Error {
    struct stat s {};
    if (::fstat(fd, &s) == 0 && isSourceFolder(plan_, srcRoot_.get(), s)) {
      return Error::make(ErrorKind::InsideSourceAt, {shown});
    }
    return {};
  };
}

MirrorResult Applier::run() {
  std::vector<std::unique_ptr<Lane>> lanes;
  for (int i = 0; i < threads_; ++i) {
    lanes.push_back(std::make_unique<Lane>(plan_, i));
    prepare(*lanes.back());
  }
  if (Error e = openRoots()) return {{}, e};
  for (auto& lane : lanes) {
    lane->src.adoptRoot(srcRoot_.get());
    if (dstRoot_) lane->dst.adoptRoot(dstRoot_.get());
  }
  if (Error e = startHistory(pruned_)) return {pruned_, e};
  if (!wrote_) {
    for (size_t i = 0; i < plan_.Steps.size(); ++i) step(*lanes[0], i, 0);
    writeRecords(pruned_, Records::All);
    return result(lanes, {});
  }
  if (o_.HistoryAtTop) digests_ = std::make_unique<StepDigests>(fileCopies(plan_));
  meter_.startTicking();
  folders(*lanes[0]);
  if (!lanes[0]->cancelled) files(lanes);
  finishFolders(*lanes[0]);
  if (history_) {
    if (Error e = history_->finish())
      pruned_.Notes.push_back(Error::wrap(ErrorKind::HistoryRecordUnfinished, {}, e));
  }
  // Last: the history's own folder, made above, is no change to the backup's top folder.
  if (plan_.SrcTop.mode != 0) {
    if (Error e = finishTop(dstRoot_.get(), plan_, o_.TopOwner)) {
      fail(*lanes[0], plan_.Steps.size(),
           Error::wrap(ErrorKind::SetAttributesFailed, {plan_.Dst}, e));
    }
  }
  bool cancelled = std::any_of(lanes.begin(), lanes.end(), [](auto& l) { return l->cancelled; });
  if (cancelled || o_.Cancel.cancelled()) {
    writeRecords(pruned_, Records::KeptOnly);
    return result(lanes, base::cancelledError());
  }
  meter_.mark(Phase::Flushing);
  Error flushed = flush();
  // The record says the copies are there only once they are on the drive: a record that outlived
  // its copies in a power cut would have the next run take lost copies for current ones.
  writeRecords(pruned_, flushed ? Records::KeptOnly : Records::All);
  if (flushed && !base::isError(flushed, base::cancelledError())) {
    return result(lanes, Error::wrap(ErrorKind::FlushFailed, {}, flushed));
  }
  if (!flushed) completed();
  return result(lanes, flushed);
}

// The backup's record of every entry, and of what this run kept: written by a backup's run, not a
// restore's, and never where the run holds no lock.
void Applier::writeRecords(Stats& st, Records which) {
  if (!lock_ || lock_->historyFd() < 0) return;
  // The digests were made while the drive was flushed; a cancelled run keeps none.
  if (digests_) digests_->finish(which == Records::All ? base::CancelToken() : o_.Cancel);
  RunRecordInput in{plan_, srcRoot_.get(), lock_->historyFd(), base::path::join(plan_.Dst, kHistoryDir),
                    outcomes_.get(), history_ ? history_->runFolder() : std::string(),
                    which == Records::All};
  in.digests = digests_.get();
  if (Error e = writeRunRecords(in))
    st.Notes.push_back(Error::wrap(ErrorKind::RunRecordUnfinished, {}, e));
}

// A run that ended: the history records when (the current backup's time), and a remembered
// destination that anyone may read is said.
void Applier::completed() {
  if (o_.History) recordLastRun(dstRoot_.get(), plan_.Dst, std::time(nullptr));
  struct stat st {};
  if (o_.SayReadable && plan_.KeepsModes && ::fstat(dstRoot_.get(), &st) == 0 && (st.st_mode & S_IROTH)) {
    pruned_.Notes.push_back(Error::make(ErrorKind::OpenToOthers, {plan_.Dst}));
  }
}

// A cancellation does not wait for the drive: the system goes on writing what it holds (on a
// handle of the helper's own), and the run ends as cancelled at once.
Error Applier::flush() {
  base::Fd fd(::fcntl(dstRoot_.get(), F_DUPFD_CLOEXEC, 0));
  if (!fd) return base::flushFileSystem(dstRoot_.get(), plan_.Dst);
  auto done = std::make_shared<std::promise<Error>>();
  std::future<Error> flushed = done->get_future();
  // The thread takes the handle over: it may outlive this run.
  std::thread([raw = fd.release(), shown = plan_.Dst, done] {
    base::Fd held(raw);
    done->set_value(base::flushFileSystem(held.get(), shown));
  }).detach();
  while (flushed.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
    if (o_.Cancel.cancelled()) return base::cancelledError();
  }
  return flushed.get();
}

void Applier::folders(Lane& lane) {
  OpContext c = contextFor(lane);
  for (size_t slot = 1; slot <= layout_.folders.size(); ++slot) {
    if (o_.Cancel.cancelled()) {
      lane.cancelled = true;
      return;
    }
    const Layout::Folder& f = layout_.folders[slot - 1];
    const Step& s = plan_.Steps[f.step];
    if (unmade_[f.parent]) {
      unmade_[slot] = true;
      fail(lane, f.step, Error::make(ErrorKind::FolderUnmadeFor, {lane.dst.pathOf(s.rel)}));
      continue;
    }
    if (s.action == Action::MakeDir) {
      if (Error e = makeDir(c, s)) {
        unmade_[slot] = true;
        fail(lane, f.step, Error::wrap(ErrorKind::MakeFolderFailed, {lane.dst.pathOf(s.rel)}, e));
        continue;
      }
      finish_[slot] = true;
      dirty_[f.parent] = true;
      made_[slot] = true;
      done(f.step, StepOutcome::Done);
      noteAdded(s, f.parent);
    } else if (auto needs = keepDir(c, s); !needs) {
      fail(lane, f.step,
           Error::wrap(ErrorKind::MakeFolderFailed, {lane.dst.pathOf(s.rel)}, needs.error()));
    } else {
      finish_[slot] = *needs;
    }
  }
}

void Applier::files(std::vector<std::unique_ptr<Lane>>& lanes) {
  std::atomic<size_t> next{0};
  std::thread helper;
  if (lanes.size() > 1 && layout_.groups.size() > 1) {
    helper = std::thread([&] { work(*lanes[1], next); });
  }
  work(*lanes[0], next);
  if (helper.joinable()) helper.join();
}

void Applier::work(Lane& lane, std::atomic<size_t>& next) {
  for (;;) {
    size_t g = next.fetch_add(1, std::memory_order_relaxed);
    if (g >= layout_.groups.size()) return;
    const Group& group = layout_.groups[g];
    for (size_t i = group.begin; i < group.end; ++i) {
      if (o_.Cancel.cancelled()) lane.cancelled = true;
      if (lane.cancelled) return;
      step(lane, i, group.folder);
    }
  }
}

void Applier::step(Lane& lane, size_t i, uint32_t folder) {
  const Step& s = plan_.Steps[i];
  switch (s.action) {
    case Action::Leave:
      ++(S_ISLNK(s.mode) ? lane.st.SkippedLinks : lane.st.Skipped);
      if (s.linkAsFile) ++lane.st.LinksAsFiles;
      return;
    case Action::Refuse:
      fail(lane, i, plan_.Reasons[s.reason]);
      return;
    case Action::MakeDir:
    case Action::KeepDir:
      return;
    default:
      act(lane, i, folder);
  }
}

void Applier::act(Lane& lane, size_t i, uint32_t folder) {
  const Step& s = plan_.Steps[i];
  if (unmade_[folder])
    return fail(lane, i, Error::make(ErrorKind::CopyUnderUnmade, {std::string(s.rel)}));
  bool counted = s.action != Action::RemoveTemp;
  if (counted) meter_.before(s.rel);
  // The report may be where the user's cancellation arrives.
  if (o_.Cancel.cancelled()) {
    lane.cancelled = true;
    return;
  }
  Clock::time_point start = Clock::now(), chunkAt = start;
  int64_t dataNs = 0;
  OpContext c = contextFor(lane, s.srcRoot);
  c.step = i;
  c.onChunk = [&](int64_t written) {
    Clock::time_point now = Clock::now();
    if (written > 0) {
      int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now - chunkAt).count();
      dataNs += ns;
      meter_.inside(lane.slot, s.rel, written, ns);
    }
    chunkAt = now;
  };
  bool changed = true;
  Error err = carryOut(lane, c, s, folder, changed);
  if (base::isError(err, base::cancelledError())) {
    lane.cancelled = true;
    return;
  }
  if (err) fail(lane, i, err);
  if (!err && changed) done(i, StepOutcome::Done);
  if (!counted) return;
  int64_t stepNs =
      std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
  meter_.after(lane.slot, err ? 0 : c.copied, stepNs, dataNs);
}

// One step that changes the destination; its failure comes back worded for the user.
Error Applier::carryOut(Lane& lane, OpContext& c, const Step& s, uint32_t folder, bool& changed) {
  const std::string rel(s.rel);
  Error err;
  bool link = S_ISLNK(s.mode) || s.action == Action::MakeLink;
  bool asFile = false;
  switch (s.action) {
    case Action::CopyNew:
    case Action::Replace:
      if (link) {
        if ((err = makeLink(c, s, asFile)))
          return Error::wrap(ErrorKind::CopyLinkFailed, {rel}, err);
        ++lane.st.Links;
        if (asFile) ++lane.st.LinksAsFiles;
      } else {
        if ((err = copyFile(c, s))) return Error::wrap(ErrorKind::CopyFailed, {rel}, err);
        ++lane.st.Copied;
        lane.st.Bytes += c.copied;
      }
      noteAdded(s, folder);
      break;
    case Action::MakeLink:
      if ((err = makeLink(c, s, asFile))) return Error::wrap(ErrorKind::CopyLinkFailed, {rel}, err);
      ++lane.st.Links;
      if (asFile) ++lane.st.LinksAsFiles;
      noteAdded(s, folder);
      break;
    case Action::FixMode:
      if ((err = fixMode(c, s))) return Error::wrap(ErrorKind::CopyFailed, {rel}, err);
      ++lane.st.Skipped;
      return {};  // the folder's time does not change
    case Action::Remove: {
      auto removed = removeEntry(c, s);
      if (!removed) return Error::wrap(ErrorKind::RemoveFailed, {rel}, removed.error());
      if (!*removed) {
        changed = false;
        return {};
      }
      ++lane.st.Removed;
      break;
    }
    case Action::RemoveTemp:
      if ((err = removeTemp(c, s))) return Error::wrap(ErrorKind::RemoveFailed, {rel}, err);
      break;
    default:
      return {};
  }
  dirty_[folder] = true;
  return {};
}

void Applier::finishFolders(Lane& lane) {
  for (size_t slot = layout_.folders.size(); slot >= 1; --slot) {
    if (!finish_[slot] && !dirty_[slot]) continue;
    const Step& s = plan_.Steps[layout_.folders[slot - 1].step];
    if (s.action == Action::KeepDir) noteFolderChange(s);
    if (Error err = finishDir(lane.dst, s, plan_)) {
      fail(lane, layout_.folders[slot - 1].step,
           Error::wrap(ErrorKind::SetAttributesFailed, {std::string(s.rel)}, err));
    }
  }
}

void Applier::fail(Lane& lane, size_t i, Error why) {
  ++lane.st.Failed;
  if (i < plan_.Steps.size()) done(i, StepOutcome::Failed);
  if (lane.errors.size() < Stats::kKeptFailures) {
    lane.errors.emplace_back(i, Stats::Failure{std::string(plan_.Steps[i].rel), std::move(why)});
  }
}

MirrorResult Applier::result(std::vector<std::unique_ptr<Lane>>& lanes, Error err) {
  meter_.stopTicking();
  Stats st;
  std::vector<std::pair<size_t, Stats::Failure>> errors;
  for (auto& lane : lanes) {
    const Stats& l = lane->st;
    st.Copied += l.Copied;
    st.Skipped += l.Skipped;
    st.SkippedLinks += l.SkippedLinks;
    st.Failed += l.Failed;
    st.Bytes += l.Bytes;
    st.Removed += l.Removed;
    st.Links += l.Links;
    st.LinksAsFiles += l.LinksAsFiles;
    for (auto& e : lane->errors) errors.push_back(std::move(e));
  }
  // In the order of the tree, whichever thread met them.
  std::stable_sort(errors.begin(), errors.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t i = 0; i < errors.size() && i < Stats::kKeptFailures; ++i) {
    if (i < Stats::kShownErrors) st.Errors.push_back(errors[i].second.error);
    st.Failures.push_back(std::move(errors[i].second));
  }
  st.Excluded = plan_.Excluded;
  st.NamesApart = plan_.NamesApart;
  st.Notes = plan_.Notes;
  st.PrunedRuns = pruned_.PrunedRuns;
  st.PrunedBytes = pruned_.PrunedBytes;
  st.Notes.insert(st.Notes.end(), pruned_.Notes.begin(), pruned_.Notes.end());
  if (history_) {
    st.Kept = history_->kept();
    st.KeptBytes = history_->keptBytes();
  }
  if (!err) meter_.mark(Phase::Copying);
  return {std::move(st), std::move(err)};
}

}  // namespace

MirrorResult Apply(const Plan& plan, const Options& o) {
  return Applier(plan, o).run();
}

}  // namespace kelvo::backup
