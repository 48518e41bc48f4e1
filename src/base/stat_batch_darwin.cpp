#include <fcntl.h>

#include <cerrno>

#include "base/stat_batch.h"

namespace kelvo::base {

// One query after the other. getattrlistbulk(2) would read a folder's names with their
// attributes in one call, and is the way to batch here.
struct StatBatch::Ring {};

StatBatch::StatBatch(Queries) {}
StatBatch::~StatBatch() = default;

void StatBatch::forcePlain(bool) {}

void StatBatch::run(int dirFd, const std::vector<const char*>& names, std::vector<struct stat>& out,
                    std::vector<int>& errs) {
  out.resize(names.size());
  errs.assign(names.size(), 0);
  for (size_t i = 0; i < names.size(); ++i) {
    if (::fstatat(dirFd, names[i], &out[i], AT_SYMLINK_NOFOLLOW) != 0) errs[i] = errno;
  }
}

}  // namespace kelvo::base
