/*
 * Runs Mirror on real folders and checks what it copies, skips, refuses, removes and reports.
 * Tests build a source, sometimes a destination that is already filled, and compare stats,
 * messages and files on disk. Several run the same pair twice, because what the second run does
 * depends on the sizes and times the first one left. Tests that need a mounted drive skip when it
 * cannot be had.
 */
#include "backup/mirror.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "backup/internal.h"
#include "backup/mirror_support.h"
#include "support/drive_image.h"
#include "support/tempdir.h"
#include "words/say.h"

namespace kelvo::backup {
namespace {

using test::exists;
using test::readFile;
using test::TempDir;

TEST_F(MirrorTest, FirstRunMirrorsAndSecondRunSkipsEverything) {
  src.file("docs/a.txt", "hello");
  ::chmod((src / "docs/a.txt").c_str(), 0640);
  // Set after the content is written, because writing would move the time again.
  setMtime(src / "docs/a.txt", 1600000000, 123456789);
  src.file("empty");
  setMtime(src / "empty", 1500000000, 0);
  ::chmod(src.dir("private").c_str(), 0700);
  src.link("docs/rel", "a.txt");
  Options oneThread;  // reports in the order of the tree
  oneThread.Threads = 1;
  MirrorResult r = run(oneThread);
  ASSERT_FALSE(r.err) << words::say(r.err);
  EXPECT_EQ(r.stats.Copied, 2);
  EXPECT_EQ(r.stats.Links, 1);
  EXPECT_EQ(r.stats.Bytes, 5);
  EXPECT_EQ(readFile(dst + "/docs/a.txt"), "hello");
  struct stat st = statOf(dst + "/docs/a.txt");
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(st.st_mtim.tv_sec, 1600000000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
  EXPECT_EQ(statOf(dst + "/empty").st_mtim.tv_sec, 1500000000);
  EXPECT_EQ(statOf(dst + "/private").st_mode & 0777, 0700u);
  EXPECT_EQ(linkText(dst + "/docs/rel"), "a.txt");
  // One report per file and link made, then (after the flush) a final one with nothing current.
  std::erase_if(reports, [](const Progress& p) { return p.Phase != Phase::Copying; });
  ASSERT_EQ(reports.size(), 4u);
  EXPECT_EQ(reports[0].Current, "docs/a.txt");
  // Two files and one link make three; the folders docs and private are not counted.
  EXPECT_EQ(reports[0].FilesTotal, 3);
  EXPECT_EQ(reports[0].BytesTotal, 5);  // what is copied: the link is made, not copied
  EXPECT_EQ(reports[1].FilesDone, 1);
  EXPECT_EQ(reports.back().Current, "");
  EXPECT_EQ(reports.back().FilesDone, 3);
  EXPECT_EQ(reports.back().BytesDone, reports.back().BytesTotal);

  reports.clear();
  MirrorResult again = run();
  // Unchanged files are no part of the work: the only report is the last.
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].FilesTotal, 0);
  EXPECT_EQ(again.stats.Copied, 0);
  EXPECT_EQ(again.stats.Skipped, 2);
  EXPECT_EQ(again.stats.SkippedLinks, 1);  // unchanged, not made again
  EXPECT_EQ(again.stats.Links, 0);
  EXPECT_EQ(linkText(dst + "/docs/rel"), "a.txt");
}

TEST_F(MirrorTest, TimesAreExactUnlessTheDestinationRoundsThem) {
  src.file("a", "same size");
  setMtime(src / "a", 1000, 500000001);
  ASSERT_FALSE(run().err);
  // Here times are kept to the nanosecond: one nanosecond apart is a change.
  setMtime(dst + "/a", 1000, 500000002);
  EXPECT_EQ(run().stats.Copied, 1);
  // The copy took over the source's time, so nothing differs any more and this run skips it.
  EXPECT_EQ(run().stats.Skipped, 1);

  test::DriveImage drive(test::DriveImage::Kind::Exfat);
  if (!drive.skipReason.empty()) GTEST_SKIP() << drive.skipReason;
  Options o;
  o.Dst = drive / "backup";
  MirrorResult first = run(o);
  ASSERT_FALSE(first.err) << words::say(first.err);
  ASSERT_EQ(first.stats.Copied, 1);
  // exFAT rounds the time it was given and shows its own permission bits: still the same file.
  EXPECT_NE(statOf(drive / "backup/a").st_mtim.tv_nsec, 500000001);
  MirrorResult again = run(o);
  EXPECT_EQ(again.stats.Copied, 0);
  EXPECT_EQ(again.stats.Skipped, 1);
  EXPECT_EQ(again.stats.Failed, 0);
  // The size stays the same, so the time alone, about 2.5 seconds later than before, has to mark
  // the change.
  setMtime(src / "a", 1003, 0);
  EXPECT_EQ(run(o).stats.Copied, 1);
}

TEST_F(MirrorTest, HashVerificationFindsWhatSizeAndTimeMiss) {
  src.file("content", "AAAA");
  setMtime(src / "content", 1000, 0);
  ASSERT_FALSE(run().err);
  FILE* f = std::fopen((dst + "/content").c_str(), "w");
  std::fputs("BBBB", f);
  std::fclose(f);
  // With size and time equal to the source's again, only the bytes differ: a plain run leaves
  // "BBBB" in place, and the run with VerifyHash copies "AAAA" back.
  setMtime(dst + "/content", 1000, 0);
  EXPECT_EQ(run().stats.Copied, 0);
  EXPECT_EQ(readFile(dst + "/content"), "BBBB");
  Options o;
  o.VerifyHash = true;
  EXPECT_EQ(run(o).stats.Copied, 1);
  EXPECT_EQ(readFile(dst + "/content"), "AAAA");
}

TEST_F(MirrorTest, RefusedPairs) {
  TempDir t;
  t.file("a/b/file");
  t.dir("a/bc");
  // The pairs cover nesting in both directions, one folder under two spellings, and a source that
  // is a file. "/" has its own case because it already ends in a separator, so a prefix test that
  // adds one would look for "//".
  struct Case {
    std::string src, dst, want;
  } cases[] = {
      {t / "a/b", t / "a/b/c", "目标目录位于源目录内部"},
      {"/", t / "x", "目标目录位于源目录内部"},
      {t / "a/b/", t / "a/b/./", "源目录和目标目录相同"},
      {t / "a/b", t / "a", "源目录位于目标目录内部"},
      {t / "a/b/file", t / "out", "源必须是一个目录"},
  };
  for (const Case& c : cases) {
    Options o;
    o.Src = c.src;
    o.Dst = c.dst;
    MirrorResult r = Mirror(o);
    EXPECT_EQ(words::say(r.err), c.want) << c.src << " -> " << c.dst;
    // A refusal comes before any work, so not even a failed entry is counted.
    EXPECT_EQ(r.stats.Copied + r.stats.Failed, 0);
  }
  Options ok;
  ok.Src = t / "a/b";
  // "a/bc" begins with the text "a/b" but is its sibling, so the check has to compare whole path
  // parts.
  ok.Dst = t / "a/bc";
  EXPECT_FALSE(Mirror(ok).err);

  Options missing;
  missing.Src = t / "nope";
  missing.Dst = t / "out";
  MirrorResult r = Mirror(missing);
  // rfind with position 0 gives 0 only if the message starts with this text; what follows it is
  // left open.
  EXPECT_EQ(words::say(r.err).rfind("无法访问源目录 " + t / "nope" + "：文件或目录不存在", 0), 0u);
  EXPECT_EQ(r.err.code(), ENOENT);
}

TEST_F(MirrorTest, LinkedSourceIsResolvedAndCheckedOnRealPaths) {
  src.file("f", "x");
  std::string linked = dstParent.link("src-link", src.path());
  Options o;
  o.Src = linked;
  MirrorResult r = run(o);
  ASSERT_FALSE(r.err) << words::say(r.err);
  EXPECT_EQ(readFile(dst + "/f"), "x");
  // The same folder under two spellings, and a destination inside the source through a link.
  Options same;
  same.Src = linked;
  same.Dst = src.path();
  EXPECT_EQ(words::say(Mirror(same).err), "源目录和目标目录相同");
  Options inside;
  inside.Src = src.path();
  // As text this path has nothing in common with the source. It is found to lie inside only once
  // the link is resolved, and that must work although "sub" does not exist.
  inside.Dst = linked + "/sub";
  EXPECT_EQ(words::say(Mirror(inside).err), "目标目录位于源目录内部");
}

TEST_F(MirrorTest, EmptySourceCreatesNothing) {
  MirrorResult r = run();
  EXPECT_FALSE(r.err);
  EXPECT_FALSE(exists(dst));
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].BytesTotal + reports[0].FilesTotal, 0);
  // Nothing was copied, so the speed has to be a plain 0 and not a quotient of nothing.
  EXPECT_EQ(reports[0].Speed, 0);
}

TEST_F(MirrorTest, DestinationLinksAreReplacedNeverWrittenThrough) {
  TempDir outside;
  outside.file("victim", "keep me");
  outside.file("dir/inner", "keep me too");
  src.file("victim", "new");
  src.file("dir/inner", "new");
  src.link("was-file", "target");
  // Three obstacles stand in the destination: a link where a file belongs, a link where a folder
  // belongs, and a file where a link belongs. Writing through either link would change the files
  // in outside.
  dstParent.link("dst/victim", outside / "victim");
  dstParent.link("dst/dir", outside / "dir");
  dstParent.file("dst/was-file", "old");
  MirrorResult r = run();
  ASSERT_FALSE(r.err);
  // The message is built only when the check fails, so Errors[0] is not read while the list is
  // empty.
  EXPECT_EQ(r.stats.Failed, 0) << words::say(r.stats.Errors[0]);
  EXPECT_EQ(readFile(outside / "victim"), "keep me");
  EXPECT_EQ(readFile(outside / "dir/inner"), "keep me too");
  EXPECT_TRUE(S_ISREG(statOf(dst + "/victim").st_mode));
  EXPECT_TRUE(S_ISDIR(statOf(dst + "/dir").st_mode));
  EXPECT_EQ(readFile(dst + "/dir/inner"), "new");
  EXPECT_EQ(linkText(dst + "/was-file"), "target");
}

TEST_F(MirrorTest, StaleRemovalSparesExclusionsAndNeverFollowsLinks) {
  TempDir outside;
  outside.file("precious", "x");
  src.file("keep", "1");
  // The source has AppData/Local but no Temp in it, so without the exclusion the destination's
  // Temp would count as stale.
  src.file("AppData/Local/x", "1");
  dstParent.file("dst/old/deep", "1");
  dstParent.file("dst/AppData/Local/Temp/cache", "1");
  dstParent.file("dst/node_modules/m", "1");
  // The link is stale and goes, but the folder it points to must keep its file.
  dstParent.link("dst/stale-link", outside.path());
  Options o;
  o.DeleteStale = true;
  o.Excludes = {"node_modules", "AppData/Local/Temp"};
  MirrorResult r = run(o);
  ASSERT_FALSE(r.err);
  EXPECT_FALSE(exists(dst + "/old"));
  EXPECT_FALSE(exists(dst + "/stale-link"));
  EXPECT_TRUE(exists(outside / "precious"));
  EXPECT_TRUE(exists(dst + "/AppData/Local/Temp/cache"));
  EXPECT_TRUE(exists(dst + "/node_modules/m"));
  EXPECT_TRUE(exists(dst + "/keep"));
}

TEST_F(MirrorTest, ErrorsAreCappedAtAHundredButAllCounted) {
  for (int i = 0; i < 150; ++i) {
    src.file("f" + std::to_string(i), "x");
    // A folder stands where each file should go, and DeleteStale is off, so every copy fails
    // without touching the disk's space or permissions.
    dstParent.dir("dst/f" + std::to_string(i));
  }
  MirrorResult r = run();
  EXPECT_EQ(r.stats.Failed, 150);
  EXPECT_EQ(r.stats.Errors.size(), 100u);
  EXPECT_EQ(words::say(r.stats.Errors[0]).rfind("复制 f0：" + dst + "/f0：", 0), 0u)
      << words::say(r.stats.Errors[0]);
  // Every failure is kept for the full list, with its entry.
  ASSERT_EQ(r.stats.Failures.size(), 150u);
  // Names sort as text: f0, f1, f10, f100 and so on, which puts f99 last among f0 to f149.
  EXPECT_EQ(r.stats.Failures[149].rel, "f99");  // in the order of the tree
}

TEST_F(MirrorTest, CancelDuringTheIndexReturnsEmptyStats) {
  src.file("x", "1");
  Options o;
  // Cancelled before the run starts, so not even the final report arrives, while an empty source
  // still gets one.
  o.Cancel.cancel();
  MirrorResult r = run(o);
  EXPECT_TRUE(base::isError(r.err, base::cancelledError()));
  EXPECT_TRUE(reports.empty());
}

TEST_F(MirrorTest, PipesAndVanishedFilesFailWithoutStoppingTheRun) {
  ::mkfifo((src / "a-pipe").c_str(), 0644);
  src.file("b-vanishing", "x");
  src.file("c-fine", "ok");
  Options o;
  o.Progress = [&](const Progress& p) {
    // The report naming a file comes before the file is opened, so removing it here makes it
    // vanish after it was indexed but before it is read.
    if (p.Current == "b-vanishing") ::unlink((src / "b-vanishing").c_str());
  };
  MirrorResult r = run(o);
  ASSERT_FALSE(r.err);
  // Failures of single entries are counted here and leave r.err unset; r.err is for what ends the
  // whole run.
  EXPECT_EQ(r.stats.Failed, 2);
  ASSERT_EQ(r.stats.Errors.size(), 2u);
  EXPECT_NE(words::say(r.stats.Errors[0]).find("不是普通文件"), std::string::npos);
  EXPECT_EQ(words::say(r.stats.Errors[1]).rfind("复制 b-vanishing：无法打开", 0), 0u)
      << words::say(r.stats.Errors[1]);
  EXPECT_EQ(readFile(dst + "/c-fine"), "ok");
  EXPECT_FALSE(exists(dst + "/a-pipe"));
}

TEST_F(MirrorTest, LinkedDestinationRootIsFilledAndSweptInsideTheFolder) {
  TempDir real;
  real.file("stale", "x");
  src.file("f", "1");
  std::string ln = dstParent.link("ln", real.path());
  Options o;
  o.Dst = ln;
  o.DeleteStale = true;
  MirrorResult r = run(o);
  ASSERT_FALSE(r.err);
  EXPECT_EQ(readFile(real / "f"), "1");
  EXPECT_FALSE(exists(real / "stale"));
  EXPECT_EQ(r.stats.Removed, 1);
  // The root is the one link that is kept and followed; links further down in the destination are
  // replaced.
  EXPECT_TRUE(S_ISLNK(statOf(ln).st_mode));
}

TEST_F(MirrorTest, AFullDestinationFailsTheCopyAndARerunWithRoomCompletes) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  std::string mnt = dstParent.dir("small");
  if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=1m") != 0) GTEST_SKIP() << "no tmpfs";
  src.file("a-small", "fits");
  // 3 MiB cannot fit in the 1 MiB file system, while the small files on either side of it can.
  src.file("b-large", std::string(3 << 20, 'L'));
  src.file("c-small", "fits too");
  Options o;
  o.Dst = mnt + "/backup";
  MirrorResult r = run(o);
  // A failed ASSERT would return before the umount below and leave the file system mounted, so
  // these checks are EXPECT.
  EXPECT_FALSE(r.err);
  EXPECT_EQ(r.stats.Failed, 1);
  // No partial file may stay under the real name, and the copies after the failed one still go
  // ahead.
  EXPECT_FALSE(exists(mnt + "/backup/b-large"));
  EXPECT_EQ(readFile(mnt + "/backup/c-small"), "fits too");
  EXPECT_EQ(readFile(src / "b-large").size(), 3u << 20);
  ::mount("tmpfs", mnt.c_str(), "tmpfs", MS_REMOUNT, "size=8m");
  MirrorResult rerun = run(o);
  EXPECT_EQ(rerun.stats.Failed, 0);
  // The two small files are unchanged since the first run, so only b-large is left to copy.
  EXPECT_EQ(rerun.stats.Copied, 1);
  EXPECT_EQ(readFile(mnt + "/backup/b-large").size(), 3u << 20);
  ::umount(mnt.c_str());
}

}  // namespace
}  // namespace kelvo::backup
