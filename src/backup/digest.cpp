/*
 * Computes SHA-256 from pieces as a copy streams past, from an open file read by offset, or on a
 * worker thread fed by a queue. A copied file goes to later(), or its ready digest to set(); both
 * end in one flat array with a slot for each copy. mu_ guards the queue and its flags but not that
 * array, so of() may be asked about queued steps only after finish() has waited for the worker.
 */
#include "backup/digest.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "backup/errors.h"
#include "base/fs.h"

namespace kelvo::backup {

using base::Error;

namespace {

// Fetched once: looking the algorithm up for every small file costs more than hashing it.
const EVP_MD* sha256() {
  // Initialised once even when several threads arrive together, and kept for the life of the
  // process. EVP_sha256() stands in when the fetch fails.
  static EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return md ? md : EVP_sha256();
}

}  // namespace

Sha256::Sha256() {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (ctx) EVP_DigestInit_ex(ctx, sha256(), nullptr);
  ctx_ = ctx;
}

Sha256::~Sha256() {
  EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_));
}

void Sha256::update(const void* data, size_t n) {
  if (ctx_) EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), data, n);
}

std::string Sha256::finish() {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // An empty result means no digest: set() rejects it by its length, so the step stays unknown.
  if (!ctx_ || EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(ctx_), out, &len) != 1) return "";
  return std::string(reinterpret_cast<const char*>(out), len);
}

void StreamDigest::see(int64_t at, const char* data, size_t n) {
  // The gap since the last piece is a hole: after 4,096 bytes at 0, a piece at 12,288 first feeds
  // 8,192 zeros. A negative gap feeds nothing, so pieces must come in ascending order.
  zeros(at - next_);
  sha_.update(data, n);
  next_ = at + static_cast<int64_t>(n);
}

std::string StreamDigest::finish(int64_t size) {
  zeros(size - next_);
  return sha_.finish();
}

void StreamDigest::zeros(int64_t n) {
  static const char kZeros[64 << 10] = {};
  if (n <= 0) return;
  next_ += n;
  // A hole of 150,000 bytes goes in as 65,536, 65,536 and 18,928 zeros.
  for (; n > 0; n -= static_cast<int64_t>(sizeof kZeros)) {
    sha_.update(kZeros, static_cast<size_t>(std::min<int64_t>(n, sizeof kZeros)));
  }
}

std::expected<std::string, Error> digestFd(int fd, int64_t size, std::vector<char>& buf,
                                           const std::string& shown,
                                           const base::CancelToken* cancel) {
  if (buf.empty()) buf.resize(1 << 20);
  // One context for each thread, begun anew for each file: a small file costs no allocation.
  thread_local std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(),
                                                                          EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), sha256(), nullptr) != 1) {
    return std::unexpected(Error::make(ErrorKind::DigestFailed));
  }
  // A short read moves `at` only by what came. A size of 0 skips the loop and gives the digest of
  // no bytes.
  for (int64_t at = 0; at < size;) {
    if (cancel && cancel->cancelled()) return std::unexpected(base::cancelledError());
    size_t want = static_cast<size_t>(std::min<int64_t>(size - at, static_cast<int64_t>(buf.size())));
    ssize_t n = ::pread(fd, buf.data(), want, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(base::errnoError(base::Op::Read, shown, errno));
    if (n == 0) return std::unexpected(base::errnoError(base::Op::Read, shown, ENODATA));
    EVP_DigestUpdate(ctx.get(), buf.data(), static_cast<size_t>(n));
    at += n;
  }
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(ctx.get(), out, &len) != 1 || len != kDigestBytes) {
    return std::unexpected(Error::make(ErrorKind::DigestFailed));
  }
  return std::string(reinterpret_cast<const char*>(out), len);
}

namespace {

// Hashing that falls this far behind the copies is done by the copying threads themselves: the
// pages it reads would otherwise leave the cache, and open files pile up.
constexpr size_t kMostJobs = 64;
constexpr int64_t kMostQueuedBytes = int64_t{1} << 30;

}  // namespace

StepDigests::StepDigests(std::vector<size_t> copies)
    : copies_(std::move(copies)),
      values_(std::make_unique<unsigned char[]>(std::max<size_t>(copies_.size(), 1) * kDigestBytes)) {}

StepDigests::~StepDigests() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
    // Waiting jobs are dropped, but one already being hashed runs to its end before join()
    // returns.
    jobs_.clear();
  }
  more_.notify_all();
  if (thread_.joinable()) thread_.join();
}

size_t StepDigests::slot(size_t step) const {
  // With copies_ {2, 5, 9}, step 5 gives slot 1, while step 6 gives 3, the size, meaning it is not
  // a copy.
  auto it = std::lower_bound(copies_.begin(), copies_.end(), step);
  return it != copies_.end() && *it == step ? static_cast<size_t>(it - copies_.begin())
                                            : copies_.size();
}

void StepDigests::set(size_t step, const std::string& digest) {
  size_t i = slot(step);
  if (i == copies_.size() || digest.size() != kDigestBytes) return;
  std::memcpy(values_.get() + i * kDigestBytes, digest.data(), kDigestBytes);
}

std::string StepDigests::of(size_t step) const {
  size_t i = slot(step);
  if (i == copies_.size()) return "";
  const unsigned char* d = values_.get() + i * kDigestBytes;
  if (std::all_of(d, d + kDigestBytes, [](unsigned char c) { return c == 0; })) return "";
  return std::string(reinterpret_cast<const char*>(d), kDigestBytes);
}

bool StepDigests::later(size_t step, int fd, const struct stat& st) {
  std::lock_guard lock(mu_);
  // The limits count what was there before this file: a 5 GiB file gets in when nothing waits, and
  // the next is refused until it is hashed.
  if (stop_ || jobs_.size() >= kMostJobs || queuedBytes_ >= kMostQueuedBytes) return false;
  int dup = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (dup < 0) return false;
  jobs_.push_back({step, base::Fd(dup), st});
  queuedBytes_ += st.st_size;
  if (!thread_.joinable()) thread_ = std::thread([this] { work(); });
  more_.notify_one();
  return true;
}

void StepDigests::work() {
  std::vector<char> buf;
  std::unique_lock lock(mu_);
  for (;;) {
    more_.wait(lock, [&] { return stop_ || !jobs_.empty(); });
    if (jobs_.empty()) return;
    Job j = std::move(jobs_.front());
    jobs_.pop_front();
    // Set before the lock is released: the queue may now be empty, and finish() would otherwise
    // return while this job is still being hashed.
    busy_ = true;
    lock.unlock();
    // An error is dropped here; the slot stays zero, which of() reports as unknown.
    auto d = digestFd(j.fd.get(), j.st.st_size, buf, "");
    struct stat now {};
    // Changed since it was copied: the digest may not be the copy's.
    if (d && ::fstat(j.fd.get(), &now) == 0 && base::sameFileState(j.st, now)) set(j.step, *d);
    j.fd.reset();
    lock.lock();
    queuedBytes_ -= j.st.st_size;
    busy_ = false;
    if (jobs_.empty()) idle_.notify_all();
  }
}

void StepDigests::finish(const base::CancelToken& cancel) {
  std::unique_lock lock(mu_);
  if (cancel.cancelled()) {
    jobs_.clear();
  }
  idle_.wait(lock, [&] { return jobs_.empty() && !busy_; });
}

}  // namespace kelvo::backup
