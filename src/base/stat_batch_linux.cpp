#include <fcntl.h>
#include <liburing.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "base/stat_batch.h"

namespace kelvo::base {

namespace {

constexpr unsigned kDepth = 256;
std::atomic<bool> plainOnly{false};

// The queries of the names [from, to), one after the other.
void plain(int dirFd, const std::vector<const char*>& names, size_t from, size_t to,
           std::vector<struct stat>& out, std::vector<int>& errs) {
  for (size_t i = from; i < to; ++i) {
    errs[i] = ::fstatat(dirFd, names[i], &out[i], AT_SYMLINK_NOFOLLOW) != 0 ? errno : 0;
  }
}

// The fields of a statx record that a struct stat carries.
void toStat(const struct statx& x, struct stat& st) {
  st = {};
  st.st_dev = makedev(x.stx_dev_major, x.stx_dev_minor);
  st.st_ino = x.stx_ino;
  st.st_mode = x.stx_mode;
  st.st_nlink = x.stx_nlink;
  st.st_uid = x.stx_uid;
  st.st_gid = x.stx_gid;
  st.st_rdev = makedev(x.stx_rdev_major, x.stx_rdev_minor);
  st.st_size = static_cast<off_t>(x.stx_size);
  st.st_blksize = static_cast<blksize_t>(x.stx_blksize);
  st.st_blocks = static_cast<blkcnt_t>(x.stx_blocks);
  st.st_atim = {static_cast<time_t>(x.stx_atime.tv_sec), x.stx_atime.tv_nsec};
  st.st_mtim = {static_cast<time_t>(x.stx_mtime.tv_sec), x.stx_mtime.tv_nsec};
  st.st_ctim = {static_cast<time_t>(x.stx_ctime.tv_sec), x.stx_ctime.tv_nsec};
}

}  // namespace

struct StatBatch::Ring {
  io_uring ring{};
  struct statx results[kDepth];
};

namespace {

// Reaps the `queued` answers of the ring for the names from `first` on; false when the ring
// failed with queries still out.
bool collect(io_uring& ring, const struct statx* results, size_t first, size_t queued,
             std::vector<struct stat>& out, std::vector<int>& errs) {
  for (size_t done = 0; done < queued;) {
    // Also submits what the first call may have left queued. A signal only interrupts the wait.
    int rc = io_uring_submit_and_wait(&ring, 1);
    if (rc < 0 && rc != -EINTR && rc != -EAGAIN && rc != -EBUSY) return false;
    io_uring_cqe* cqe = nullptr;
    while (done < queued && io_uring_peek_cqe(&ring, &cqe) == 0) {
      size_t k = io_uring_cqe_get_data64(cqe);
      if (cqe->res < 0)
        errs[first + k] = -cqe->res;
      else
        toStat(results[k], out[first + k]);
      io_uring_cqe_seen(&ring, cqe);
      ++done;
    }
  }
  return true;
}

}  // namespace

StatBatch::StatBatch(Queries queries) {
  if (plainOnly.load() || queries == Queries::Plain) return;
  auto r = std::make_unique<Ring>();
  // Completions are gathered when this thread waits for them instead of interrupting it one by
  // one; kernels before 6.1 refuse the flags and get a plain ring. A batch used from another
  // thread than the one that made it fails as a whole and falls back to plain queries.
  if (io_uring_queue_init(kDepth, &r->ring,
                          IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_DEFER_TASKRUN) == 0 ||
      io_uring_queue_init(kDepth, &r->ring, 0) == 0) {
    ring_ = std::move(r);
  }
}

StatBatch::~StatBatch() {
  if (ring_) io_uring_queue_exit(&ring_->ring);
}

void StatBatch::forcePlain(bool plainPath) {
  plainOnly.store(plainPath);
}

void StatBatch::run(int dirFd, const std::vector<const char*>& names, std::vector<struct stat>& out,
                    std::vector<int>& errs) {
  out.resize(names.size());
  errs.assign(names.size(), 0);
  // A handful of queries gain nothing from a trip through the ring.
  if (!ring_ || plainOnly.load() || names.size() < 4)
    return plain(dirFd, names, 0, names.size(), out, errs);
  // Two thirds go to the kernel's workers; meanwhile this thread asks for the rest itself, so
  // that two cores serve the batch where the ring alone would leave this one waiting.
  constexpr size_t kChunk = kDepth * 3 / 2;
  for (size_t start = 0; start < names.size(); start += kChunk) {
    const size_t count = std::min(kChunk, names.size() - start);
    const size_t queued = std::min<size_t>(kDepth, count - count / 3);
    const size_t first = start + count - queued;
    for (size_t k = 0; k < queued; ++k) {
      io_uring_sqe* sqe = io_uring_get_sqe(&ring_->ring);
      io_uring_prep_statx(sqe, dirFd, names[first + k], AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS,
                          &ring_->results[k]);
      io_uring_sqe_set_data64(sqe, k);
    }
    if (io_uring_submit(&ring_->ring) < 0) {
      // Nothing went out (a batch used from another thread than its own, say): the ring is
      // given up and the queries go one by one.
      io_uring_queue_exit(&ring_->ring);
      ring_.reset();
      return plain(dirFd, names, start, names.size(), out, errs);
    }
    plain(dirFd, names, start, first, out, errs);
    if (!collect(ring_->ring, ring_->results, first, queued, out, errs)) {
      // Queries in flight may still write their answers: the ring is let go, never freed.
      (void)ring_.release();
      return plain(dirFd, names, first, names.size(), out, errs);
    }
  }
}

}  // namespace kelvo::base
