#pragma once

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

namespace kelvo::base {

// Status queries (links not followed) of many entries of one open folder. On Linux they reach the
// kernel in batches through io_uring, which serves them side by side; where io_uring cannot be
// set up (an old kernel, a container that forbids it), and on macOS, they go one after the other.
// The results are the same either way.
class StatBatch {
 public:
  // Plain: the queries go one after the other on the calling thread. A caller that already keeps
  // both cores busy with threads of its own gains nothing from the kernel's workers, which then
  // only compete with them.
  enum class Queries { Batched, Plain };
  explicit StatBatch(Queries queries = Queries::Batched);
  ~StatBatch();
  StatBatch(const StatBatch&) = delete;
  StatBatch& operator=(const StatBatch&) = delete;

  // Fills `out[i]` with the status of `names[i]` in `dirFd` and `errs[i]` with 0, or with the
  // query's errno.
  void run(int dirFd, const std::vector<const char*>& names, std::vector<struct stat>& out,
           std::vector<int>& errs);

  // Tests run the one-by-one path on a machine that could batch.
  static void forcePlain(bool plain);

 private:
  struct Ring;
  std::unique_ptr<Ring> ring_;
};

}  // namespace kelvo::base
