// Carrying out a plan where the world moves: sources that change under the copy, a plan applied
// after the source changed, sparse files, and the reports of a long copy.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "backup/internal.h"
#include "backup/mirror_support.h"
#include "words/say.h"

namespace kelvo::backup {
namespace {

using ApplyTest = MirrorTest;

// Clears the copy hook however the test ends.
struct ChunkHook {
  explicit ChunkHook(std::function<void(std::string_view, int)> f) { testAfterChunk = std::move(f); }
  ~ChunkHook() { testAfterChunk = {}; }
};

void writeAt(const std::string& p, off_t at, const std::string& data) {
  int fd = ::open(p.c_str(), O_WRONLY);
  ASSERT_EQ(::pwrite(fd, data.data(), data.size(), at), static_cast<ssize_t>(data.size()));
  ::close(fd);
}

TEST_F(ApplyTest, ASourceChangedWhileCopiedIsCopiedAgainOrReportedNeverTorn) {
  const std::string big(3 << 20, 'o');  // three chunks
  struct Case {
    const char* name;
    int changedAttempts;  // the copy attempts during which the source changes
    bool renamedOver;     // changed as editors save: a new file renamed over the old
    bool copied;
  } cases[] = {
      {"rewritten-once", 1, false, true},
      {"saved-over-once", 1, true, true},
      {"always-changing", 3, false, false},
  };
  for (const Case& c : cases) {
    src.file(c.name, "the previous version");
    ASSERT_FALSE(run().err);
    src.file(c.name, big);
    int changes = 0;
    ChunkHook hook([&](std::string_view rel, int attempt) {
      if (rel != c.name || attempt >= c.changedAttempts || changes > attempt) return;
      ++changes;
      if (c.renamedOver) {
        src.file(std::string(c.name) + ".new", std::string(3 << 20, 'n'));
        ::rename((src / (std::string(c.name) + ".new")).c_str(), (src / c.name).c_str());
      } else {
        writeAt(src / c.name, 0, "NEW");  // the first chunk is already copied
      }
    });
    MirrorResult r = run();
    ASSERT_FALSE(r.err) << c.name;
    std::string now = readFile(src / c.name), copy = readFile(dst + "/" + c.name);
    if (c.copied) {
      EXPECT_EQ(r.stats.Failed, 0) << c.name;
      EXPECT_TRUE(copy == now) << c.name;  // megabytes: not printed
      EXPECT_EQ(statOf(dst + "/" + c.name).st_mtim.tv_nsec, statOf(src / c.name).st_mtim.tv_nsec);
    } else {
      ASSERT_EQ(r.stats.Failed, 1) << c.name;
      EXPECT_EQ(words::say(r.stats.Errors[0]),
                "复制 " + std::string(c.name) + "：源文件在复制过程中被修改：" + src / c.name);
      EXPECT_TRUE(copy == "the previous version") << c.name;
    }
  }
}

TEST_F(ApplyTest, TheRunRemovesOnlyWhatThePlanConfirmsAndNothingThatCameBack) {
  for (int i = 0; i < 20; ++i) src.file("a/f" + std::to_string(i), "data");
  src.file("keep", "k");
  Options o;
  o.Src = src.path();
  o.Dst = dst;
  o.DeleteStale = true;
  ASSERT_FALSE(Mirror(o).err);
  dstParent.file("dst/stale3.txt", "old");
  dstParent.file("dst/back-again", "old");
  PlanResult planned = MakePlan(o);
  ASSERT_EQ(planned.plan->Removals.size(), 2u);
  // While the user reads the question: a source folder goes, a removed entry comes back.
  test::removeTree(src / "a");
  src.file("back-again", "new");
  MirrorResult r = Apply(*planned.plan, o);
  ASSERT_FALSE(r.err);
  EXPECT_EQ(r.stats.Removed, 1);
  EXPECT_FALSE(exists(dst + "/stale3.txt"));
  EXPECT_TRUE(exists(dst + "/back-again"));
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(exists(dst + "/a/f" + std::to_string(i))) << i;
}

TEST_F(ApplyTest, WhatChangedAtTheDestinationSincePlanningIsNotWrittenOver) {
  src.file("new", "n");
  src.file("changed", "source");
  dstParent.file("dst/changed", "old");
  Options o;
  o.Src = src.path();
  o.Dst = dst;
  PlanResult planned = MakePlan(o);
  dstParent.file("dst/new", "someone put this here");
  test::removeTree(dst + "/changed");
  dstParent.file("dst/changed/inner", "now a folder");
  MirrorResult r = Apply(*planned.plan, o);
  EXPECT_EQ(r.stats.Failed, 2);
  EXPECT_EQ(readFile(dst + "/new"), "someone put this here");
  EXPECT_EQ(readFile(dst + "/changed/inner"), "now a folder");
  EXPECT_NE(words::say(r.stats.Errors[0]).find("比较之后目标位置已有变化"), std::string::npos);
}

TEST_F(ApplyTest, HolesStayHoles) {
  std::string p = src.file("disk.img");
  {
    int fd = ::open(p.c_str(), O_WRONLY);
    ASSERT_EQ(::ftruncate(fd, 64 << 20), 0);
    ::close(fd);
  }
  writeAt(p, 0, std::string(4096, 'a'));
  writeAt(p, 32 << 20, std::string(4096, 'b'));
  writeAt(p, (64 << 20) - 4096, std::string(4096, 'c'));
  if (statOf(p).st_blocks * 512 >= (1 << 20)) GTEST_SKIP() << "this file system keeps no holes";
  MirrorResult r = run();
  ASSERT_FALSE(r.err);
  struct stat copy = statOf(dst + "/disk.img");
  EXPECT_EQ(copy.st_size, 64 << 20);
  EXPECT_LT(copy.st_blocks * 512, 1 << 20);
  EXPECT_TRUE(readFile(dst + "/disk.img") == readFile(p));
}

TEST_F(ApplyTest, ALargeFileReportsItsProgressAndTheDriveIsFlushedBeforeTheEnd) {
  src.file("large", std::string(3 << 20, 'x'));
  ChunkHook slow([](std::string_view, int) {
    std::this_thread::sleep_for(std::chrono::milliseconds(220));
  });
  MirrorResult r = run();
  ASSERT_FALSE(r.err);
  bool inside = false, flushed = false;
  for (const Progress& p : reports) {
    inside |= p.Current == "large" && p.BytesDone > 0 && p.BytesDone < p.BytesTotal;
    flushed |= p.Phase == Phase::Flushing;
  }
  EXPECT_TRUE(inside);
  EXPECT_TRUE(flushed);
  EXPECT_EQ(reports.back().Phase, Phase::Copying);
  EXPECT_EQ(reports.back().BytesDone, 3 << 20);
}

// A folder's inode number that a vanished source folder leaves behind may be handed to a new
// folder of the destination: the identity is confirmed on the source as it is now.
TEST(IdentityTest, AReusedInodeNumberIsNoAlarm) {
  TempDir src, dst;
  src.dir("sub");
  Plan plan;
  plan.Src = src.path();
  struct stat inDst = statOf(dst.dir("made"));
  struct stat sub = statOf(src / "sub");
  plan.SourceFolders.push_back({base::DirId::of(inDst), "gone"});  // its owner left the source
  plan.SourceFolders.push_back({base::DirId::of(sub), "sub"});
  std::sort(plan.SourceFolders.begin(), plan.SourceFolders.end(), [](auto& a, auto& b) {
    return a.id.dev != b.id.dev ? a.id.dev < b.id.dev : a.id.ino < b.id.ino;
  });
  int fd = ::open(src.path().c_str(), O_RDONLY | O_DIRECTORY);
  EXPECT_FALSE(isSourceFolder(plan, fd, inDst));
  EXPECT_TRUE(isSourceFolder(plan, fd, sub));
  ::close(fd);
}

}  // namespace
}  // namespace kelvo::backup
