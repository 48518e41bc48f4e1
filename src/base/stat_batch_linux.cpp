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

void plain(int dirFd, const std::vector<const char*>& names, std::vector<struct stat>& out,
           std::vector<int>& errs) {
  for (size_t i = 0; i < names.size(); ++i) {
    if (::fstatat(dirFd, names[i], &out[i], AT_SYMLINK_NOFOLLOW) != 0) errs[i] = errno;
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

StatBatch::StatBatch() {
  if (plainOnly.load()) return;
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
  if (!ring_ || plainOnly.load() || names.size() < 4) return plain(dirFd, names, out, errs);
  for (size_t start = 0; start < names.size(); start += kDepth) {
    const size_t count = std::min<size_t>(kDepth, names.size() - start);
    for (size_t k = 0; k < count; ++k) {
      io_uring_sqe* sqe = io_uring_get_sqe(&ring_->ring);
      io_uring_prep_statx(sqe, dirFd, names[start + k], AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS,
                          &ring_->results[k]);
      io_uring_sqe_set_data64(sqe, k);
    }
    if (io_uring_submit_and_wait(&ring_->ring, static_cast<unsigned>(count)) < 0) {
      // The ring failed as a whole: it is given up, and the queries go one by one.
      io_uring_queue_exit(&ring_->ring);
      ring_.reset();
      std::vector<const char*> rest(names.begin() + static_cast<ptrdiff_t>(start), names.end());
      std::vector<struct stat> restOut(rest.size());
      std::vector<int> restErrs(rest.size(), 0);
      plain(dirFd, rest, restOut, restErrs);
      std::copy(restOut.begin(), restOut.end(), out.begin() + static_cast<ptrdiff_t>(start));
      std::copy(restErrs.begin(), restErrs.end(), errs.begin() + static_cast<ptrdiff_t>(start));
      return;
    }
    for (size_t done = 0; done < count;) {
      io_uring_cqe* cqe = nullptr;
      if (io_uring_wait_cqe(&ring_->ring, &cqe) != 0) continue;
      size_t k = io_uring_cqe_get_data64(cqe);
      if (cqe->res < 0)
        errs[start + k] = -cqe->res;
      else
        toStat(ring_->results[k], out[start + k]);
      io_uring_cqe_seen(&ring_->ring, cqe);
      ++done;
    }
  }
}

}  // namespace kelvo::base
