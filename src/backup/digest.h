#pragma once

#include <sys/stat.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/cancel.h"
#include "base/error.h"
#include "base/fd.h"

// The content digests the backup keeps in its record: SHA-256 as 32 raw bytes.
namespace kelvo::backup {

inline constexpr size_t kDigestBytes = 32;

// SHA-256 fed piece by piece.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void update(const void* data, size_t n);
  // The 32 bytes; the object is done with.
  std::string finish();

 private:
  void* ctx_;
};

// The digest of a file's bytes seen in order as a copy reads them, the holes it skips counted as
// the zeros they read as.
class StreamDigest {
 public:
  void see(int64_t at, const char* data, size_t n);
  // The digest of the first `size` bytes; the object is done with.
  std::string finish(int64_t size);

 private:
  void zeros(int64_t n);
  Sha256 sha_;
  int64_t next_ = 0;
};

// The digest of the first `size` bytes of the open file `fd`, read by offset in `buf`'s pieces
// (its position does not matter). A file that ends sooner fails with ENODATA. `cancel` is polled
// between pieces. `shown` names the file in messages.
std::expected<std::string, base::Error> digestFd(int fd, int64_t size, std::vector<char>& buf,
                                                 const std::string& shown,
                                                 const base::CancelToken* cancel = nullptr);

// The digests of the files one run copies, by step, made beside the copies: a big file is hashed
// on a thread of its own from what the copy just read (still in the page cache), while the run
// goes on copying the next ones; a small one the copying thread hashes itself.
class StepDigests {
 public:
  // `copies`: the indices of the steps that copy a file, ascending.
  explicit StepDigests(std::vector<size_t> copies);
  ~StepDigests();
  StepDigests(const StepDigests&) = delete;
  StepDigests& operator=(const StepDigests&) = delete;

  void set(size_t step, const std::string& digest);
  // Hashes the open file `fd` (a duplicate is taken) on the digest thread; the digest counts only
  // when the file's status is still `st` afterwards. False when the thread is too far behind: the
  // caller hashes it itself.
  bool later(size_t step, int fd, const struct stat& st);
  // Waits for the digests handed on; with `cancel` set, drops those not begun.
  void finish(const base::CancelToken& cancel);
  // The digest of the step's copy, "" where unknown.
  std::string of(size_t step) const;

 private:
  struct Job {
    size_t step;
    base::Fd fd;
    struct stat st;
  };
  void work();
  size_t slot(size_t step) const;

  std::vector<size_t> copies_;
  std::unique_ptr<unsigned char[]> values_;  // kDigestBytes for each copy; all zero: unknown
  std::mutex mu_;
  std::condition_variable more_, idle_;
  std::deque<Job> jobs_;
  int64_t queuedBytes_ = 0;
  bool busy_ = false, stop_ = false;
  std::thread thread_;
};

}  // namespace kelvo::backup
