/*
 * Lists a source tree depth first, one folder per call of produce(), on the caller's thread or on
 * a worker that fills a bounded queue. list() reads and filters the names, takes their status in
 * one batch and leaves a Frame holding the subfolders; produce() picks the next folder from those
 * frames. The frames, the chain of open folders and the batch belong to the producing thread alone
 * and need no lock, while mu_ guards the queue, its entry count, the two end flags and err_.
 */
#include "backup/source_feed.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "base/dir_names.h"
#include "base/fs.h"

namespace kelvo::backup {

namespace {

// How far the reader may run ahead of the planner, in entries.
constexpr size_t kAhead = 32768;

std::string childRel(const std::string& rel, const std::string& name) {
  return rel.empty() ? name : rel + "/" + name;
}

}  // namespace

SourceFeed::SourceFeed(std::string root, const excluder& ex, base::CancelToken cancel,
                       bool threaded, bool historyAtTop)
    : root_(std::move(root)),
      ex_(ex),
      cancel_(std::move(cancel)),
      threaded_(threaded),
      historyAtTop_(historyAtTop) {
  if (threaded_) worker_ = std::thread([this] { work(); });
}

SourceFeed::~SourceFeed() {
  if (!worker_.joinable()) return;
  {
    // Set under the lock, or a worker that has just found its wait condition false could miss the
    // notification and sleep on, and join() would never return.
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  changed_.notify_all();
  worker_.join();
}

void SourceFeed::work() {
  for (;;) {
    // Produced outside the lock, so next() can hand out queued folders during a slow listing.
    std::unique_ptr<SourceFolder> f = produce();
    std::unique_lock lock(mu_);
    if (!f) {
      done_ = true;
      changed_.notify_all();
      return;
    }
    // The count is tested before the folder is added: at 32767 queued entries a folder of 100000
    // still goes in, so one larger than the bound cannot block the feed.
    changed_.wait(lock, [&] { return stop_ || queuedEntries_ < kAhead; });
    if (stop_) return;
    // The folder itself counts as one, so empty folders fill the queue too; next() subtracts the
    // same sum.
    queuedEntries_ += f->children.size() + 1;
    queue_.push_back(std::move(f));
    changed_.notify_all();
  }
}

std::unique_ptr<SourceFolder> SourceFeed::next() {
  if (!threaded_) return produce();
  std::unique_lock lock(mu_);
  changed_.wait(lock, [&] { return done_ || !queue_.empty(); });
  // Folders already queued come out before the end is reported, even after a cancel.
  if (queue_.empty()) return nullptr;
  std::unique_ptr<SourceFolder> f = std::move(queue_.front());
  queue_.pop_front();
  queuedEntries_ -= f->children.size() + 1;
  changed_.notify_all();
  return f;
}

base::Error SourceFeed::error() {
  std::lock_guard lock(mu_);
  return err_;
}

std::unique_ptr<SourceFolder> SourceFeed::produce() {
  if (cancel_.cancelled()) {
    std::lock_guard lock(mu_);
    err_ = base::cancelledError();
    return nullptr;
  }
  if (!started_) {
    started_ = true;
    batch_ = std::make_unique<base::StatBatch>(threaded_ ? base::StatBatch::Queries::Plain
                                                         : base::StatBatch::Queries::Batched);
    return listRoot();
  }
  // With a root holding a and b, and x inside a, the order is root, a, a/x, b.
  while (!frames_.empty()) {
    Frame& top = frames_.back();
    if (top.next == top.subfolders.size()) {
      frames_.pop_back();
      continue;
    }
    // name and top point into frames_, which list() may reallocate, so neither is used after it.
    const std::string& name = top.subfolders[top.next++];
    // The chain may still hold deeper folders already finished, or one whose listing failed and
    // left no frame.
    chain_.popTo(frames_.size() - 1);
    std::string rel = childRel(top.rel, name);
    int code = chain_.push(name);
    if (code != 0) {
      // Gone or closed since its parent was listed: its copy keeps what it has.
      auto f = std::make_unique<SourceFolder>();
      f->rel = std::move(rel);
      f->err = base::errnoError(base::Op::Open, base::path::below(root_, f->rel), code);
      return f;
    }
    return list(chain_.fd(), std::move(rel), {});
  }
  return nullptr;
}

std::unique_ptr<SourceFolder> SourceFeed::listRoot() {
  base::Fd fd(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (!fd || ::fstat(fd.get(), &st) != 0) {
    base::Error cause = base::errnoError(base::Op::Open, root_, errno);
    std::lock_guard lock(mu_);
    err_ = base::Error::wrap(ErrorKind::SourceUnreadable, {root_}, cause);
    return nullptr;
  }
  const int root = fd.get();  // held by the chain from here on
  chain_.reset(std::move(fd));
  auto f = list(root, "", base::DirId::of(st));
  if (f->err) {
    // Nothing at all is known of a source whose own names cannot be read.
    std::lock_guard lock(mu_);
    err_ = base::Error::wrap(ErrorKind::SourceUnreadable, {root_}, f->err);
    return nullptr;
  }
  return f;
}

std::unique_ptr<SourceFolder> SourceFeed::list(int fd, std::string rel, base::DirId id) {
  auto f = std::make_unique<SourceFolder>();
  f->rel = std::move(rel);
  f->id = id;
  std::string shown = base::path::below(root_, f->rel);
  auto names = base::readDirNames(fd);
  if (!names) {
    f->err = base::errnoError(base::Op::Open, shown, names.error());
    return f;
  }
  std::vector<std::string> kept;
  kept.reserve(names->size());
  for (base::DirName& n : *names) {
    if (base::isTempName(n.name)) continue;
    if (historyAtTop_ && f->rel.empty() && n.name == kHistoryDir) {
      f->holdsHistoryName = true;
      continue;
    }
    if (ex_.match(childRel(f->rel, n.name))) {
      ++f->excluded;
      continue;
    }
    kept.push_back(std::move(n.name));
  }
  std::sort(kept.begin(), kept.end());
  // The pointers lead into kept, which must stay unchanged until the batch has run.
  std::vector<const char*> ptrs;
  ptrs.reserve(kept.size());
  for (const std::string& n : kept) ptrs.push_back(n.c_str());
  std::vector<struct stat> st;
  std::vector<int> errs;
  batch_->run(fd, ptrs, st, errs);
  Frame frame{f->rel, {}, 0};
  f->children.reserve(kept.size());
  for (size_t i = 0; i < kept.size(); ++i) {
    if (errs[i] == ENOENT) continue;  // gone since the listing: nothing lost
    if (errs[i]) {
      // The folder can be listed but not searched: what its entries are is unknown.
      if (!f->err) {
        f->err = base::errnoError(base::Op::Stat,
                                  base::path::below(root_, childRel(f->rel, kept[i])), errs[i]);
      }
      continue;
    }
    if (ex_.markedBeside(fd, kept[i], st[i])) {
      ++f->excluded;
      f->markedOut.push_back(std::move(kept[i]));
      continue;
    }
    // Copied here because the next line moves the name away.
    if (S_ISDIR(st[i].st_mode)) frame.subfolders.push_back(kept[i]);
    f->children.push_back({std::move(kept[i]), FileInfo::of(st[i]), base::DirId::of(st[i])});
  }
  frames_.push_back(std::move(frame));
  return f;
}

}  // namespace kelvo::backup
