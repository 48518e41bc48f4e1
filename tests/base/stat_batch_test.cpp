#include "base/stat_batch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "support/tempdir.h"

namespace kelvo::base {
namespace {

TEST(StatBatchTest, BatchedAndOneByOneAnswerAlike) {
  test::TempDir t;
  std::vector<std::string> names;
  for (int i = 0; i < 300; ++i)
    names.push_back(t.file("f" + std::to_string(i), std::string(i, 'x')));
  t.dir("folder");
  t.link("dangling", "nowhere");
  t.link("to-folder", "folder");
  std::vector<const char*> ptrs;
  for (std::string& n : names) n = n.substr(t.path().size() + 1);
  names.insert(names.end(), {"folder", "dangling", "to-folder", "missing"});
  for (const std::string& n : names) ptrs.push_back(n.c_str());
  int dir = ::open(t.path().c_str(), O_RDONLY | O_DIRECTORY);
  std::vector<struct stat> plain, batched;
  std::vector<int> plainErr, batchedErr;
  StatBatch::forcePlain(true);
  StatBatch().run(dir, ptrs, plain, plainErr);
  StatBatch::forcePlain(false);
  StatBatch batch;
  batch.run(dir, ptrs, batched, batchedErr);
  ::close(dir);
  ASSERT_EQ(plain.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(plainErr[i], batchedErr[i]) << names[i];
    if (plainErr[i]) continue;
    EXPECT_EQ(plain[i].st_mode, batched[i].st_mode) << names[i];
    EXPECT_EQ(plain[i].st_size, batched[i].st_size) << names[i];
    EXPECT_EQ(plain[i].st_ino, batched[i].st_ino) << names[i];
    EXPECT_EQ(plain[i].st_dev, batched[i].st_dev) << names[i];
    EXPECT_EQ(plain[i].st_mtim.tv_nsec, batched[i].st_mtim.tv_nsec) << names[i];
  }
  EXPECT_EQ(plainErr.back(), ENOENT);
  EXPECT_TRUE(S_ISLNK(plain[names.size() - 2].st_mode));  // links are not followed
}

}  // namespace
}  // namespace kelvo::base
