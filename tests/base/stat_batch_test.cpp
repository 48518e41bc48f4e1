/*
 * Checks that StatBatch gives the same results and errors as the plain way of asking for one name
 * at a time. The plain answers come first, under forcePlain, and serve as the reference for a
 * batched run, a run on another thread and runs of chosen sizes. Results and errors stand at the
 * index of their name.
 */
#include "base/stat_batch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "support/tempdir.h"

namespace kelvo::base {
namespace {

// Several rounds of the ring, each shared with the calling thread.
TEST(StatBatchTest, BatchedAndOneByOneAnswerAlike) {
  test::TempDir t;
  std::vector<std::string> names;
  // File i holds i bytes, so an answer put at the wrong index shows up as a wrong size.
  for (int i = 0; i < 1000; ++i)
    names.push_back(t.file("f" + std::to_string(i), std::string(i, 'x')));
  t.dir("folder");
  t.link("dangling", "nowhere");
  t.link("to-folder", "folder");
  std::vector<const char*> ptrs;
  // Cuts the folder and its slash off, leaving names relative to dir.
  for (std::string& n : names) n = n.substr(t.path().size() + 1);
  names.insert(names.end(), {"folder", "dangling", "to-folder", "missing"});
  // Pointers are taken once the list is complete: growing it later could move the strings and
  // leave them dangling.
  for (const std::string& n : names) ptrs.push_back(n.c_str());
  int dir = ::open(t.path().c_str(), O_RDONLY | O_DIRECTORY);
  std::vector<struct stat> plain, batched;
  std::vector<int> plainErr, batchedErr;
  StatBatch::forcePlain(true);
  StatBatch().run(dir, ptrs, plain, plainErr);
  // The switch is static and outlasts the object, so it is turned off before the batched run.
  StatBatch::forcePlain(false);
  StatBatch batch;
  batch.run(dir, ptrs, batched, batchedErr);
  // A batch made on one thread and used on another still answers, one by one if need be.
  std::vector<struct stat> elsewhere;
  std::vector<int> elsewhereErr;
  std::thread([&] { batch.run(dir, ptrs, elsewhere, elsewhereErr); }).join();
  ::close(dir);
  EXPECT_EQ(elsewhereErr, plainErr);
  ASSERT_EQ(elsewhere.size(), plain.size());
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(elsewhere[i].st_size, plain[i].st_size);
  ASSERT_EQ(plain.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(plainErr[i], batchedErr[i]) << names[i];
    // A name that failed has no stat fields worth comparing.
    if (plainErr[i]) continue;
    EXPECT_EQ(plain[i].st_mode, batched[i].st_mode) << names[i];
    EXPECT_EQ(plain[i].st_size, batched[i].st_size) << names[i];
    EXPECT_EQ(plain[i].st_ino, batched[i].st_ino) << names[i];
    EXPECT_EQ(plain[i].st_dev, batched[i].st_dev) << names[i];
    EXPECT_EQ(plain[i].st_mtim.tv_nsec, batched[i].st_mtim.tv_nsec) << names[i];
  }
  EXPECT_EQ(plainErr.back(), ENOENT);
  // Batches that end on and just past the rounds' edges.
  for (size_t n : {4, 5, 383, 384, 385, 769}) {
    // The longest run takes 769 names, all from the 1000 plain files at the front of the list.
    std::vector<const char*> some(ptrs.begin(), ptrs.begin() + static_cast<ptrdiff_t>(n));
    std::vector<struct stat> got;
    std::vector<int> gotErr;
    int again = ::open(t.path().c_str(), O_RDONLY | O_DIRECTORY);
    StatBatch().run(again, some, got, gotErr);
    ::close(again);
    ASSERT_EQ(got.size(), n);
    for (size_t i = 0; i < n; ++i) EXPECT_EQ(got[i].st_size, plain[i].st_size) << n << " " << i;
  }
  // The second name from the end is to-folder. Its target is a folder, so a followed link would
  // show a folder's mode.
  EXPECT_TRUE(S_ISLNK(plain[names.size() - 2].st_mode));  // links are not followed
}

}  // namespace
}  // namespace kelvo::base
