// What the destination can take: a folder that cannot be written at all, names its file system
// cannot hold, and what the cleaner would find, left out.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "backup/history.h"
#include "backup/mirror.h"
#include "backup/mirror_support.h"
#include "backup/restore.h"
#include "backup/verify.h"
#include "support/command.h"
#include "support/drive_image.h"
#include "words/say.h"

namespace kelvo::backup {
namespace {

// Runs MakePlan as the user nobody in a child process; the message of its refusal, "" for none.
std::string refusalAsNobody(const Options& o) {
  int pipe[2];
  if (::pipe(pipe) != 0) return "pipe";
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe[0]);
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    std::string said = words::say(MakePlan(o).err);
    (void)!::write(pipe[1], said.data(), said.size());
    ::_exit(0);
  }
  ::close(pipe[1]);
  std::string said;
  char buf[512];
  for (ssize_t n; (n = ::read(pipe[0], buf, sizeof buf)) > 0;) said.append(buf, n);
  ::close(pipe[0]);
  ::waitpid(pid, nullptr, 0);
  return said;
}

// One error before anything starts, instead of a failure per entry under "备份完成".
TEST_F(MirrorTest, ADestinationThatCannotBeWrittenIsSaidBeforeAnythingStarts) {
  if (!asRoot()) GTEST_SKIP() << "mounting a tmpfs and changing users need root";
  for (int i = 0; i < 20; ++i) src.file("d/f" + std::to_string(i), "x");
  std::string ro = dstParent.dir("ro");
  ASSERT_EQ(::mount("tmpfs", ro.c_str(), "tmpfs", MS_RDONLY, "size=1m"), 0);
  struct Case {
    std::string dst;
    const char* said;
  } cases[] = {{ro, "目标位置是只读的："}, {ro + "/not/yet", "目标位置是只读的："}};
  for (const Case& c : cases) {
    Options o;
    o.Dst = c.dst;
    MirrorResult r = run(o);
    EXPECT_EQ(words::say(r.err), c.said + c.dst);
    EXPECT_EQ(r.stats.Failed, 0);
    EXPECT_TRUE(reports.empty());  // nothing started
  }
  ::umount(ro.c_str());

  std::string locked = dstParent.dir("locked");
  ::chmod(dstParent.path().c_str(), 0755);
  ::chmod(src.path().c_str(), 0755);
  ::chmod(locked.c_str(), 0755);  // root's own: nobody may read it, not write it
  Options o;
  o.Src = src.path();
  o.Dst = locked + "/backup";
  EXPECT_EQ(refusalAsNobody(o), "没有写入权限：" + o.Dst);
  o.Dst = dst;  // does not exist yet; its folder is the test's own, 0755 too
  EXPECT_EQ(refusalAsNobody(o), "没有写入权限：" + o.Dst);
}

// exFAT takes "Dir" and "dir" for one name and refuses ":", "?" and trailing dots: each such
// entry is held under a name that stands for its own, a second run neither copies it again nor
// asks to delete anything, and a restore gives every name back as it was.
TEST_F(MirrorTest, NamesTheDestinationCannotHoldAreKeptUnderNamesThatStandForThem) {
#ifdef KELVO_PLATFORM_DARWIN
  GTEST_SKIP() << "the macOS layer knows exFAT by the name macOS gives it, not Linux's";
#endif
  test::DriveImage drive(test::DriveImage::Kind::Exfat);
  if (!drive.skipReason.empty()) GTEST_SKIP() << drive.skipReason;
  src.file("proj/Dir/a", "1");
  src.file("proj/dir/b", "2");
  src.file("proj/time 10:30.txt", "3");
  src.file("proj/what?/x.", "4");
  src.file("proj/100%3A", "5");
  src.file("proj/plain.txt", "6");
  Options o;
  o.Src = src.path();
  o.Dst = drive / "backup";
  o.DeleteStale = true;
  o.History = true;
  for (int round = 0; round < 2; ++round) {
    MirrorResult r = run(o);
    ASSERT_FALSE(r.err) << words::say(r.err);
    EXPECT_EQ(r.stats.Failed, 0) << round
                                 << (r.stats.Errors.empty() ? "" : words::say(r.stats.Errors[0]));
    EXPECT_EQ(r.stats.Copied, round == 0 ? 6 : 0) << round;
    EXPECT_EQ(r.stats.Removed, 0) << round;
    EXPECT_EQ(r.stats.NamesApart, 5) << round;  // dir, time 10:30.txt, what?, its x., 100%3A
    PlanResult again = MakePlan(o);
    ASSERT_TRUE(again.plan);
    EXPECT_TRUE(again.plan->Removals.empty());
  }
  EXPECT_EQ(readFile(drive / "backup/proj/Dir/a"), "1");
  EXPECT_EQ(readFile(drive / "backup/proj/%64%69%72/b"), "2");
  EXPECT_EQ(readFile(drive / "backup/proj/time 10%3A30.txt"), "3");
  EXPECT_EQ(readFile(drive / "backup/proj/what%3F/x%2E"), "4");
  EXPECT_EQ(readFile(drive / "backup/proj/100%253A"), "5");

  auto restoredEqualsSource = [&](const std::string& label) {
    test::TempDir out;
    RestoreResult back = Restore({o.Dst, "", "proj", out.path(), "", ""}, {});
    ASSERT_FALSE(back.err) << label << ": " << words::say(back.err);
    test::CommandOutcome diff = test::runCommand("diff -r " + test::shellQuoted(src / "proj") +
                                                 " " + test::shellQuoted(out / "proj"));
    EXPECT_TRUE(diff.ok) << label << ": " << diff.output;
  };
  restoredEqualsSource("the current backup");

  // A copy held under another name is read back, and mended from the source, under that name.
  std::ofstream(drive / "backup/proj/time 10%3A30.txt", std::ios::app) << "damage";
  VerifyResult checked = Verify({o.Dst, false, src.path()});
  EXPECT_EQ(checked.Damaged, 1);
  EXPECT_EQ(checked.Repaired, 1);
  EXPECT_EQ(checked.Unrecorded, 0);
  EXPECT_EQ(readFile(drive / "backup/proj/time 10%3A30.txt"), "3");
  EXPECT_TRUE(Verify({o.Dst, false, ""}).sound());

  // The earlier spelling gone from the source, its copy goes too; the other stays as it is.
  ASSERT_FALSE(historyRuns(o.Dst).empty());
  const std::string run1 = historyRuns(o.Dst).front().name;
  test::removeTree(src / "proj/Dir");
  MirrorResult renamed = run(o);
  EXPECT_EQ(renamed.stats.Removed, 1);
  EXPECT_EQ(renamed.stats.Copied, 0);
  EXPECT_FALSE(exists(drive / "backup/proj/Dir"));
  EXPECT_EQ(readFile(drive / "backup/proj/%64%69%72/b"), "2");
  restoredEqualsSource("after the rename");

  // As of the first run, both spellings and every name come back.
  test::TempDir asOf;
  RestoreResult back = Restore({o.Dst, "", "proj", asOf.path(), run1, ""}, {});
  ASSERT_FALSE(back.err) << words::say(back.err);
  EXPECT_EQ(readFile(asOf / "proj/Dir/a"), "1");
  EXPECT_EQ(readFile(asOf / "proj/dir/b"), "2");
  EXPECT_EQ(readFile(asOf / "proj/what?/x."), "4");
  // The run that removed it kept it.
  std::vector<PathVersion> versions = VersionsOfPath(o.Dst, "proj/Dir/a");
  ASSERT_EQ(versions.size(), 1u);
  EXPECT_EQ(versions[0].Version, historyRuns(o.Dst).back().name);
}

// A folder that the cleaner's rules with markers find is left out only where its marker stands
// beside it: a Rust project's target, not a folder of photos that happens to be called build.
TEST_F(MirrorTest, JunkWithMarkersIsLeftOutOnlyBesideItsMarker) {
  src.file("rust/Cargo.toml", "[package]");
  src.file("rust/target/debug/big", std::string(4096, 'x'));
  src.file("photos/build/p.jpg", "jpg");
  src.file("web/package.json", "{}");
  src.file("web/dist/app.js", "js");
  src.file("notes/target", "a file named like the folder rule");
  Options o;
  o.MarkedExcludes = {{"target", true, {"Cargo.toml"}},
                      {"build", true, {"package.json"}},
                      {"dist", true, {"package.json", "pyproject.toml"}}};
  o.DeleteStale = true;
  dstParent.file("dst/rust/target/old", "copied by an earlier run");
  MirrorResult r = run(o);
  ASSERT_FALSE(r.err) << words::say(r.err);
  EXPECT_EQ(r.stats.Excluded, 2);  // rust/target and web/dist, each with all it holds
  EXPECT_FALSE(exists(dst + "/rust/target/debug"));
  EXPECT_FALSE(exists(dst + "/web/dist"));
  EXPECT_TRUE(exists(dst + "/photos/build/p.jpg"));
  EXPECT_TRUE(exists(dst + "/notes/target"));
  EXPECT_TRUE(exists(dst + "/rust/Cargo.toml"));
  // What an earlier run copied is kept, as for every exclusion: not the delete question's business.
  EXPECT_TRUE(exists(dst + "/rust/target/old"));
}

}  // namespace
}  // namespace kelvo::backup
