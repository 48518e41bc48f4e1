// The rare paths of a mirror run: what stands in the destination, modes, type changes, failures
// that must be reported, cancellation and the stale removal's limits. Permission cases run only as
// an ordinary user (scripts/test runs this suite that way too).
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/sysmacros.h>

#include "backup/internal.h"
#include "backup/mirror_support.h"
#include "base/fs.h"
#include "base/remove.h"
#include "base/stat_batch.h"
#include "words/say.h"

namespace kelvo::backup {
namespace {

// Looks at the last component of each path at any depth, so a leftover in a subfolder is found as
// well. The walk does not follow links to folders.
bool tempLeftIn(const std::string& dir) {
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    if (base::isTempName(e.path().filename().string())) return true;
  }
  return false;
}

using MirrorSafetyTest = MirrorTest;

TEST_F(MirrorSafetyTest, EntriesAtTheDestinationAreReplacedNeverWrittenInto) {
  src.file("pipe", "new content");
  src.file("linked", "new content");
  src.file("device", "new content");
  dstParent.dir("dst");
  ::mkfifo((dst + "/pipe").c_str(), 0644);  // an open for writing would wait for a reader
  // After the link() below, snapshot and dst/linked are two names of one inode. Writing into
  // dst/linked in place would change the snapshot too.
  std::string snapshot = dstParent.file("snapshot", "old");
  ::link(snapshot.c_str(), (dst + "/linked").c_str());  // as `cp -al` leaves it
  // A device node (root only: else a plain file stands in for it).
  if (!asRoot() || ::mknod((dst + "/device").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
    dstParent.file("dst/device", "old");
  }
  MirrorResult r = run();
  ASSERT_FALSE(r.err);
  EXPECT_EQ(r.stats.Failed, 0);
  for (const char* name : {"pipe", "linked", "device"}) {
    EXPECT_TRUE(S_ISREG(statOf(dst + "/" + name).st_mode)) << name;
    EXPECT_EQ(readFile(dst + "/" + name), "new content") << name;
  }
  EXPECT_EQ(readFile(snapshot), "old");
  // The count was 2 after link(). Down to 1, it shows that the name in the mirror now belongs to a
  // file of its own.
  EXPECT_EQ(statOf(snapshot).st_nlink, 1u);
  EXPECT_EQ(r.stats.Copied, 3);
  EXPECT_FALSE(tempLeftIn(dst));
}

TEST_F(MirrorSafetyTest, ACancelledOrFailedCopyKeepsThePreviousCopyIntact) {
  src.file("a-log", "first version");
  ASSERT_FALSE(run().err);
  // The new version differs in size from the mirrored one, so the next run has to copy it, and the
  // cancellation arrives while the old copy is what the destination still holds.
  src.file("a-log", std::string(4 << 20, 'n'));
  src.file("b-last", "x");
  Options o;
  // The hook captures the local o by reference and cancels as soon as a-log is reported, before
  // b-last gets its turn.
  o.Progress = [&](const Progress& p) {
    if (p.Current == "a-log") o.Cancel.cancel();
  };
  MirrorResult r = run(o);
  EXPECT_TRUE(base::isError(r.err, base::cancelledError()));
  EXPECT_EQ(r.stats.Failed, 0);  // a cancellation is no failure
  EXPECT_EQ(readFile(dst + "/a-log"), "first version");
  EXPECT_FALSE(exists(dst + "/b-last"));
  EXPECT_FALSE(tempLeftIn(dst));
}

TEST_F(MirrorSafetyTest, CancellationWinsWhereverItLands) {
  src.file("only", std::string(3 << 20, 'x'));
  dstParent.file("dst/stale", "1");
  // Cancelled at the report before the last file: inside its copy while it must be copied,
  // at the stale removal's first poll once it is unchanged.
  for (bool copiedBefore : {false, true}) {
    // The full run before the second pass makes "only" unchanged, so that pass has nothing to copy
    // and the cancellation must be noticed later. This run leaves dst/stale alone, as it does not
    // ask for the removal.
    if (copiedBefore) {
      ASSERT_FALSE(run().err);
    }
    Options o;
    o.DeleteStale = true;
    o.Progress = [&](const Progress& p) {
      // Reports without a current entry are passed over, so the run is not cancelled before it
      // reaches the file.
      if (!p.Current.empty()) o.Cancel.cancel();
    };
    MirrorResult r = run(o);
    EXPECT_TRUE(base::isError(r.err, base::cancelledError())) << copiedBefore;
    EXPECT_EQ(r.stats.Failed, 0) << copiedBefore;
    EXPECT_TRUE(exists(dst + "/stale"));
  }
}

TEST_F(MirrorSafetyTest, LeftoverTemporaryEntriesAreRemovedAndNeverCopied) {
  src.file("a", "1");
  // An entry with the temporary prefix is left out even when it stands in the source. It is not
  // counted either, which is why FilesTotal below is 1.
  src.file(".kelvo-tmp-fromsource", "not the user's");
  dstParent.file("dst/.kelvo-tmp-killedrun", "half");
  dstParent.file("dst/sub/.kelvo-tmp-killedrun", "half");
  // With sub in the source as well, dst/sub is an ordinary folder of the mirror. Its leftover has
  // to go although this run does not ask for stale entries to be removed, and Removed stays 0
  // because leftovers are not counted.
  src.dir("sub");
  MirrorResult r = run();
  ASSERT_FALSE(r.err);
  EXPECT_EQ(r.stats.Copied, 1);
  EXPECT_EQ(reports.back().FilesTotal, 1);
  EXPECT_FALSE(tempLeftIn(dst));
  EXPECT_EQ(r.stats.Removed, 0);
}

TEST_F(MirrorSafetyTest, ModesAreExactFoldersGetTheirsLast) {
  ::umask(022);
  src.file("shared.txt", "x");
  ::chmod((src / "shared.txt").c_str(), 0664);
  src.file("ro/inside", "y");
  src.file("ro/deeper/file", "z");
  ::chmod((src / "ro/deeper").c_str(), 0555);
  ::chmod((src / "ro").c_str(), 0555);
  Options o;
  // Neither out nor out/new exists, so the run has to create the parents too. Those have no
  // counterpart in the source and get the usual 0777 less the umask, which is 0755.
  o.Dst = dstParent / "out/new/d";
  MirrorResult r = run(o);
  ASSERT_FALSE(r.err);
  // The part after << is evaluated only when the expectation fails, so Errors[0] is not read from
  // an empty list.
  EXPECT_EQ(r.stats.Failed, 0) << words::say(r.stats.Errors[0]);
  std::string d = o.Dst;
  // Creating the file with 0664 under umask 022 would give 0644, so this holds only if the mode is
  // set separately.
  EXPECT_EQ(statOf(d + "/shared.txt").st_mode & 07777, 0664u);
  // An ordinary user cannot add entries to a 0555 folder. The mode therefore has to be applied
  // after everything inside has been written.
  EXPECT_EQ(statOf(d + "/ro").st_mode & 07777, 0555u);
  EXPECT_EQ(statOf(d + "/ro/deeper").st_mode & 07777, 0555u);
  EXPECT_EQ(readFile(d + "/ro/deeper/file"), "z");
  for (const std::string& made : {dstParent / "out", dstParent / "out/new"}) {
    EXPECT_EQ(statOf(made).st_mode & 07777, 0755u) << made;
  }
  // The backup's own folder is the source's: as private, as dated.
  EXPECT_EQ(statOf(d).st_mode & 07777, statOf(src.path()).st_mode & 07777);
  EXPECT_EQ(statOf(d).st_mtim.tv_nsec, statOf(src.path()).st_mtim.tv_nsec);
  // Each entry created in a folder renews the folder's time, so the time too has to be set after
  // the contents.
  EXPECT_EQ(statOf(d + "/ro").st_mtim.tv_sec, statOf(src / "ro").st_mtim.tv_sec);

  // A mode change alone reaches the mirror without a copy; new files enter read-only folders.
  ::chmod((src / "shared.txt").c_str(), 0755);
  ::chmod((src / "ro").c_str(), 0755);
  src.file("ro/new", "n");
  ::chmod((src / "ro").c_str(), 0555);
  MirrorResult again = run(o);
  EXPECT_EQ(again.stats.Failed, 0);
  // Only ro/new counts as copied; the new mode of shared.txt is applied without adding to the
  // count.
  EXPECT_EQ(again.stats.Copied, 1);
  EXPECT_EQ(statOf(d + "/shared.txt").st_mode & 07777, 0755u);
  EXPECT_EQ(readFile(d + "/ro/new"), "n");
  // Checked before the calls below open both trees again, which an ordinary user needs in order to
  // delete them.
  EXPECT_EQ(statOf(d + "/ro").st_mode & 07777, 0555u);
  ::chmod((src / "ro").c_str(), 0755);
  ::chmod((src / "ro/deeper").c_str(), 0755);
  ::chmod((d + "/ro").c_str(), 0755);
  ::chmod((d + "/ro/deeper").c_str(), 0755);
}

TEST_F(MirrorSafetyTest, AReadOnlyCopyOfAnEarlierRunIsReplaced) {
  // The mirrored copy will be 0444 too, and an ordinary user cannot open such a file for writing.
  // Updating it works only by putting a new file in its place, which needs write permission on the
  // folder alone.
  src.file("frozen", "v1");
  ::chmod((src / "frozen").c_str(), 0444);
  ASSERT_FALSE(run().err);
  ::chmod((src / "frozen").c_str(), 0644);
  // "version 2" differs from "v1" in length as well, so the change shows even if both writes fall
  // into the same clock tick.
  src.file("frozen", "version 2");
  ::chmod((src / "frozen").c_str(), 0444);
  MirrorResult r = run();
  EXPECT_EQ(r.stats.Failed, 0);
  EXPECT_EQ(readFile(dst + "/frozen"), "version 2");
}

TEST_F(MirrorSafetyTest, TypeChangesConvergeAndAFolderGoesOnlyWithTheDeleteOption) {
  enum Kind { File, Folder, Link };
  // `converges` says whether the mirror ends up with the new kind. It is false only where a folder
  // would have to give way without deleteStale, since that would delete everything inside it.
  struct Case {
    Kind was, now;
    bool deleteStale;
    bool converges;
  } cases[] = {
      {File, Folder, false, true}, {Folder, File, false, false}, {Folder, File, true, true},
      {File, Link, false, true},   {Link, File, false, true},    {Folder, Link, false, false},
      {Folder, Link, true, true},  {Link, Folder, false, true},
  };
  // The old entry is removed first, because neither a file nor a link can be created over an
  // existing folder.
  auto make = [](const TempDir& t, const std::string& rel, Kind k) {
    test::removeTree(t / rel);
    if (k == File) t.file(rel, "file");
    if (k == Folder) t.file(rel + "/inner", "inner");
    if (k == Link) t.link(rel, "target");
  };
  // The links point to "target", which make() never creates, so this relies on statOf() describing
  // the link itself and not what it points to.
  auto kindAt = [](const std::string& p) {
    mode_t m = statOf(p).st_mode;
    return S_ISDIR(m) ? Folder : S_ISLNK(m) ? Link : File;
  };
  int n = 0;
  // Entries of earlier cases stay in the source, so a blocked one would fail again in each later
  // run. Each case that does not converge is therefore followed by one with deleteStale, whose
  // first run clears the blocked folder. Keep that order when adding cases, or the later Failed
  // counts will be off by one.
  for (const Case& c : cases) {
    std::string rel = "entry" + std::to_string(n++);
    make(src, rel, c.was);
    Options o;
    o.DeleteStale = c.deleteStale;
    ASSERT_FALSE(run(o).err);
    make(src, rel, c.now);
    MirrorResult r = run(o);
    ASSERT_FALSE(r.err);
    EXPECT_EQ(kindAt(dst + "/" + rel) == c.now, c.converges) << rel;
    EXPECT_EQ(r.stats.Failed, c.converges ? 0 : 1) << rel;
    if (!c.converges) {
      // A refused replacement must leave the old folder complete, not half emptied.
      EXPECT_EQ(readFile(dst + "/" + rel + "/inner"), "inner") << rel;
      EXPECT_NE(words::say(r.stats.Errors[0]).find("删除选项"), std::string::npos)
          << words::say(r.stats.Errors[0]);
    }
    // A further run must give the same answer: nothing fails once converged, and the refusal is
    // repeated rather than forgotten.
    MirrorResult settled = run(o);
    EXPECT_EQ(settled.stats.Failed, c.converges ? 0 : 1) << rel;
  }
}

TEST_F(MirrorSafetyTest, UnreadableFoldersAreFailuresAndTheirCopiesSurvive) {
  if (asRoot()) GTEST_SKIP() << "root reads every folder";
  src.file("docs/a", "1");
  src.file("locked/b", "2");
  src.file("fine", "3");
  Options o;
  // The removal is switched on because it is the danger here: a folder that could not be read
  // looks empty, and its whole copy would seem stale.
  o.DeleteStale = true;
  ASSERT_FALSE(run(o).err);
  ::chmod((src / "docs").c_str(), 0644);  // names readable, entries not
  ::chmod((src / "locked").c_str(), 0);
  MirrorResult r = run(o);
  ::chmod((src / "docs").c_str(), 0755);
  ::chmod((src / "locked").c_str(), 0755);
  ASSERT_FALSE(r.err);
  // One failure is counted for each folder. In docs the names can be listed but the entries cannot
  // be examined, and that is reported as a failure to read the folder, just as for locked.
  EXPECT_EQ(r.stats.Failed, 2);
  ASSERT_EQ(r.stats.Errors.size(), 2u);
  EXPECT_EQ(words::say(r.stats.Errors[0]).rfind("读取目录 " + src / "docs", 0), 0u)
      << words::say(r.stats.Errors[0]);
  EXPECT_EQ(words::say(r.stats.Errors[1]).rfind("读取目录 " + src / "locked", 0), 0u)
      << words::say(r.stats.Errors[1]);
  // The copies of the folders took the source's bits as well.
  ::chmod((dst + "/docs").c_str(), 0755);
  ::chmod((dst + "/locked").c_str(), 0755);
  EXPECT_EQ(readFile(dst + "/docs/a"), "1");
  EXPECT_EQ(readFile(dst + "/locked/b"), "2");
  EXPECT_EQ(r.stats.Removed, 0);

  ::chmod(src.path().c_str(), 0);
  // When the source's top folder itself cannot be read there is nothing to mirror, so the run ends
  // with an error instead of counting a failure.
  MirrorResult root = run(o);
  ::chmod(src.path().c_str(), 0755);
  EXPECT_EQ(words::say(root.err).rfind("无法读取源目录 ", 0), 0u) << words::say(root.err);
}

TEST_F(MirrorSafetyTest, DeepTreesBeyondPathMaxAndTheDescriptorLimit) {
  std::string rel;
  // 300 names of 20 characters and 299 slashes make 6299 bytes, well above the 4096 of PATH_MAX on
  // Linux.
  for (int i = 0; i < 300; ++i) rel += (i ? "/" : "") + std::string(20, 'd');
  ASSERT_GT(rel.size(), static_cast<size_t>(PATH_MAX));
  {
    // Made through handles: the path is too long for any call that takes a whole path.
    int fd = ::open(src.path().c_str(), O_RDONLY | O_DIRECTORY);
    // Each step names one component relative to the open parent and then closes that parent, so
    // the loop holds a single level open at a time.
    for (int i = 0; i < 300; ++i) {
      ::mkdirat(fd, std::string(20, 'd').c_str(), 0755);
      int next = ::openat(fd, std::string(20, 'd').c_str(), O_RDONLY | O_DIRECTORY);
      ::close(fd);
      fd = next;
    }
    int f = ::openat(fd, "leaf", O_WRONLY | O_CREAT, 0644);
    ASSERT_EQ(::write(f, "deep", 4), 4);
    ::close(f);
    ::close(fd);
  }
  struct rlimit old {};
  ::getrlimit(RLIMIT_NOFILE, &old);
  struct rlimit tight = old;
  // With 200 descriptors for 300 levels, a walk that kept one open for each level would run out
  // partway down.
  tight.rlim_cur = 200;
  ::setrlimit(RLIMIT_NOFILE, &tight);
  Options o;
  o.DeleteStale = true;
  MirrorResult r = run(o);
  MirrorResult again = run(o);
  ::setrlimit(RLIMIT_NOFILE, &old);
  // Neither can the test's own clean-up take whole paths this long.
  EXPECT_FALSE(base::removeAll(src / std::string(20, 'd')));
  // Both trees are removed, and the limit is restored, before the first ASSERT on the results: a
  // failed ASSERT leaves the test at once and would skip this.
  EXPECT_FALSE(base::removeAll(dst));
  ASSERT_FALSE(r.err) << words::say(r.err);
  EXPECT_EQ(r.stats.Failed, 0) << words::say(r.stats.Errors[0]);
  EXPECT_EQ(r.stats.Copied, 1);
  // The second run has to find the leaf again and recognise it as unchanged, so comparing works at
  // this depth as well as copying.
  EXPECT_EQ(again.stats.Skipped, 1);
  EXPECT_EQ(again.stats.Removed, 0);
}

TEST_F(MirrorSafetyTest, AStaleEntryThatCannotBeRemovedIsAFailureAndTheRestGoes) {
  if (asRoot()) GTEST_SKIP() << "root removes entries from read-only folders";
  // kept exists on both sides, so the run manages its mode and can open it for the removal. The
  // folder "gone" further down is missing from the source and gets no such treatment.
  src.dir("kept");
  dstParent.file("dst/kept/old", "1");
  dstParent.file("dst/zz-old", "1");
  ::chmod((dst + "/kept").c_str(), 0555);
  ::chmod((src / "kept").c_str(), 0555);
  Options o;
  o.DeleteStale = true;
  MirrorResult r = run(o);
  ASSERT_FALSE(r.err);
  // The folder is made writable for the run, so even this one goes; a read-only folder that
  // is itself stale cannot be emptied.
  EXPECT_FALSE(exists(dst + "/kept/old"));
  dstParent.file("dst/gone/inner", "1");
  ::chmod((dst + "/gone").c_str(), 0555);
  dstParent.file("dst/zz-old", "1");
  MirrorResult stuck = run(o);
  EXPECT_EQ(stuck.stats.Failed, 1);
  ASSERT_EQ(stuck.stats.Errors.size(), 1u);
  EXPECT_EQ(words::say(stuck.stats.Errors[0]).rfind("删除 gone：", 0), 0u)
      << words::say(stuck.stats.Errors[0]);
  // "zz-old" sorts after "gone", so its absence shows that the removal went on after the failure.
  EXPECT_FALSE(exists(dst + "/zz-old"));
  ::chmod((dst + "/gone").c_str(), 0755);
  ::chmod((src / "kept").c_str(), 0755);
  ::chmod((dst + "/kept").c_str(), 0755);
}

TEST_F(MirrorSafetyTest, BatchedAndOneByOneStatusQueriesGiveTheSameRun) {
  // Gives 120 files of 0 to 39 bytes, empty ones included. With the three links and the file at
  // the top there are 124 entries besides the folders.
  for (int d = 0; d < 3; ++d) {
    for (int f = 0; f < 40; ++f) {
      src.file("d" + std::to_string(d) + "/f" + std::to_string(f), std::string(f, 'x'));
    }
    src.link("d" + std::to_string(d) + "/ln", "f1");
  }
  src.file("top", "t");
  TempDir a, b;
  // The second destination starts with stale, changed and mistyped entries.
  auto seed = [](const TempDir& t) {
    t.file("d0/f3", "changed");
    t.file("d1/ln", "was a file");
    t.file("old/x", "stale");
  };
  // Both destinations start out identical, so a difference afterwards can come only from how the
  // status was queried.
  seed(a);
  seed(b);
  std::vector<std::vector<Progress>> seen(2);
  std::vector<Stats> stats;
  int n = 0;
  for (const TempDir* d : {&a, &b}) {
    // The first pass queries entries one by one, the second lets them be batched. The switch is
    // static and outlives this test, so it is turned off again after the loop.
    base::StatBatch::forcePlain(d == &a);
    Options o;
    o.Dst = d->path();
    o.DeleteStale = true;
    o.Threads = 1;  // reports in one order
    // k fixes the slot for this pass, while n moves on.
    o.Progress = [&, k = n](const Progress& p) {
      if (p.Phase == Phase::Copying) seen[k].push_back(p);
    };
    MirrorResult r = run(o);
    ASSERT_FALSE(r.err);
    stats.push_back(r.stats);
    ++n;
  }
  base::StatBatch::forcePlain(false);
  EXPECT_EQ(describeTree(a.path()), describeTree(b.path()));
  EXPECT_EQ(stats[0].Copied, stats[1].Copied);
  EXPECT_EQ(stats[0].Skipped, stats[1].Skipped);
  EXPECT_EQ(stats[0].Removed, stats[1].Removed);
  EXPECT_EQ(words::sayAll(stats[0].Errors), words::sayAll(stats[1].Errors));
  // This has to be an ASSERT: the loop indexes both lists by the length of the first.
  ASSERT_EQ(seen[0].size(), seen[1].size());
  for (size_t i = 0; i < seen[0].size(); ++i) {
    EXPECT_EQ(seen[0][i].Current, seen[1][i].Current);
    EXPECT_EQ(seen[0][i].FilesDone, seen[1][i].FilesDone);
    EXPECT_EQ(seen[0][i].BytesDone, seen[1][i].BytesDone);
  }
}

// The relative paths of the plan's steps of one kind, in order.
std::vector<std::string> stepsOf(const Plan& p, Action a) {
  std::vector<std::string> out;
  for (const Step& s : p.Steps) {
    if (s.action == a) out.emplace_back(s.rel);
  }
  return out;
}

TEST_F(MirrorSafetyTest, APlanChangesNothingAndTheRunDoesWhatItSays) {
  src.file("same", "s");
  src.file("changed", "new content");
  src.file("docs/new", "n");
  src.file("was-folder", "now a file");
  src.link("ln", "same");
  src.dir("empty");
  Options first;
  first.Dst = dst;
  ASSERT_FALSE(run(first).err);
  src.file("changed", "newer content!");
  dstParent.file("dst/was-folder-x", "");  // unrelated noise, stale
  // The mirrored file makes way for a folder of the same name, so the source's file now has to
  // replace a whole folder. That is allowed because the plan below has DeleteStale set.
  test::removeTree(dst + "/was-folder");
  dstParent.file("dst/was-folder/inner", "old");
  dstParent.file("dst/stale/deep", "12345");
  dstParent.file("dst/.kelvo-tmp-left", "x");
  // Gone from the mirror only, docs/new must be planned as new again, while its folder needs no
  // step to create it.
  test::removeTree(dst + "/docs/new");
  // Taken after the last change to the destination, so it is the state that planning must leave as
  // it is.
  std::vector<std::string> before = describeTree(dst);

  Options o;
  o.Src = src.path();
  o.Dst = dst;
  o.DeleteStale = true;
  PlanResult planned = MakePlan(o);
  ASSERT_FALSE(planned.err) << words::say(planned.err);
  const Plan& plan = *planned.plan;
  EXPECT_EQ(describeTree(dst), before);  // not even a time or a mode changed
  EXPECT_EQ(stepsOf(plan, Action::CopyNew), std::vector<std::string>{"docs/new"});
  EXPECT_EQ(stepsOf(plan, Action::Replace), (std::vector<std::string>{"changed", "was-folder"}));
  // A stale folder is one step; stale/deep is not listed separately. The folder was-folder is
  // missing here because its removal belongs to the Replace step.
  EXPECT_EQ(stepsOf(plan, Action::Remove), (std::vector<std::string>{"stale", "was-folder-x"}));
  EXPECT_EQ(stepsOf(plan, Action::RemoveTemp), std::vector<std::string>{".kelvo-tmp-left"});
  // "12345" is 5 bytes and "old" is 3. The empty was-folder-x adds nothing, and the byte in the
  // temporary leftover is not counted.
  EXPECT_EQ(plan.RemoveBytes, 5 + 3);  // the stale folder and the folder a file replaces
  EXPECT_EQ(plan.New, 1);
  EXPECT_EQ(plan.Changed, 2);

  Stats foreseen = PlannedStats(plan);
  // The same plan is carried out, so the real figures can be held against those foreseen without
  // touching the disk.
  MirrorResult real = Apply(plan, o);
  ASSERT_FALSE(real.err);
  EXPECT_EQ(real.stats.Copied, foreseen.Copied);
  EXPECT_EQ(real.stats.Bytes, foreseen.Bytes);
  EXPECT_EQ(real.stats.Removed, foreseen.Removed);
  EXPECT_EQ(real.stats.Failed, foreseen.Failed);
  EXPECT_FALSE(exists(dst + "/stale"));
  EXPECT_FALSE(tempLeftIn(dst));
  EXPECT_EQ(readFile(dst + "/was-folder"), "now a file");
  // Once done, a plan finds nothing left to do.
  PlanResult after = MakePlan(o);
  EXPECT_EQ(after.plan->FilesToAct, 0);
  EXPECT_TRUE(stepsOf(*after.plan, Action::MakeDir).empty());
}

TEST_F(MirrorSafetyTest, APlanRefusesWhatTheRunRefusesAndCreatesNoDestination) {
  src.file("f", "x");
  dstParent.file("dst/f/inner", "a folder where the file goes");
  Options o;
  o.Src = src.path();
  o.Dst = dst;
  Stats foreseen = PlannedStats(*MakePlan(o).plan);
  // The refusal is already known at planning time: a folder stands where the file goes and
  // DeleteStale is not set.
  EXPECT_EQ(foreseen.Failed, 1);
  EXPECT_NE(words::say(foreseen.Errors[0]).find("删除选项"), std::string::npos);
  // Two levels are missing here. Planning has to treat the destination as empty, so f is new, and
  // must not create even the first level.
  o.Dst = dstParent / "not/yet";
  PlanResult none = MakePlan(o);
  ASSERT_FALSE(none.err);
  EXPECT_EQ(stepsOf(*none.plan, Action::CopyNew), std::vector<std::string>{"f"});
  EXPECT_FALSE(exists(dstParent / "not"));
  // src/sub does not exist yet, so its place in the source has to be recognised before anything is
  // created. A mirror in there would become part of its own source.
  o.Dst = src / "sub";
  EXPECT_EQ(words::say(MakePlan(o).err), "目标目录位于源目录内部");
}

TEST_F(MirrorSafetyTest, AnEmptySourceNeverEmptiesTheBackup) {
  dstParent.file("dst/precious", "1");
  Options o;
  // Taken literally, an empty source makes everything in the destination stale, and this option
  // would then delete the whole backup.
  o.DeleteStale = true;
  MirrorResult r = run(o);
  ASSERT_FALSE(r.err);
  EXPECT_TRUE(exists(dst + "/precious"));
  EXPECT_EQ(r.stats.Failed, 0);
  // Keeping the files is reported as a note, so the run still counts as having no errors.
  EXPECT_TRUE(r.stats.Errors.empty());
  EXPECT_EQ(words::sayAll(r.stats.Notes),
            std::vector<std::string>{"源目录为空，未删除目标目录中的文件"});
}

// A private source (a home folder is 0700) makes a private backup, and it is never readable in
// between: a new destination is made private, an existing one is closed before anything goes in,
// and its top folder takes the source's bits and time once the run is done.
TEST_F(MirrorSafetyTest, APrivateSourceStaysPrivateInItsBackup) {
  src.file("sub/a", std::string(3 << 20, 'x'));  // more than a chunk: the hook sees the run
  ::chmod(src.path().c_str(), 0700);
  // The time is set last, since creating sub in the source's top folder has just renewed it. The 7
  // nanoseconds show whether the full precision arrives.
  setMtime(src.path(), 1600000000, 7);
  mode_t midRun = 0;
  testAfterChunk = [&](std::string_view, int) {
    // Zero means not seen yet, so only the mode at the first chunk is kept, when the data has only
    // begun to arrive.
    if (midRun == 0) midRun = statOf(dst).st_mode & 07777;
  };
  MirrorResult r = run();
  ASSERT_FALSE(r.err) << words::say(r.err);
  EXPECT_EQ(midRun, 0700u);
  EXPECT_EQ(statOf(dst).st_mode & 07777, 0700u);
  EXPECT_EQ(statOf(dst).st_mtim.tv_sec, 1600000000);
  EXPECT_EQ(statOf(dst).st_mtim.tv_nsec, 7);

  ::chmod(dst.c_str(), 0755);  // opened by hand since
  src.file("sub/a", std::string(3 << 20, 'y'));
  setMtime(src.path(), 1600000000, 7);
  // Without this reset the hook would keep the value of the first run and the second check would
  // prove nothing.
  midRun = 0;
  r = run();
  // The hook refers to midRun, a local of this test, and must not be called once that is gone.
  testAfterChunk = nullptr;
  ASSERT_FALSE(r.err) << words::say(r.err);
  EXPECT_EQ(midRun, 0700u);
  EXPECT_EQ(statOf(dst).st_mode & 07777, 0700u);
}

TEST_F(MirrorSafetyTest, BindMountsOfTheSourceAreNeverWrittenOrRemoved) {
  if (!asRoot()) GTEST_SKIP() << "bind mounts need root";
  src.file("sub/mine", "source data");
  src.file("top", "t");
  // The mount point has no counterpart in the source and so looks stale. What is seen through it
  // is the source itself, and deleting that would destroy the originals.
  std::string inside = dstParent.dir("dst/inside");
  if (::mount(src.path().c_str(), inside.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    GTEST_SKIP() << "no bind mounts here";
  }
  Options o;
  o.DeleteStale = true;
  // The result is only stored here. Unmounting comes before the checks, so a failed ASSERT cannot
  // leave the source mounted where the clean-up of the destination would reach it.
  MirrorResult r = run(o);
  ::umount(inside.c_str());
  ASSERT_FALSE(r.err);
  EXPECT_EQ(readFile(src / "sub/mine"), "source data");
  EXPECT_TRUE(exists(inside));

  // By its path d2 lies outside the source, yet once mounted it is src/sub. Comparing path text
  // would not notice, so the folder has to be recognised by its identity.
  std::string d2 = dstParent.dir("d2");
  ASSERT_EQ(::mount((src / "sub").c_str(), d2.c_str(), nullptr, MS_BIND, nullptr), 0);
  Options into;
  into.Dst = d2;
  into.DeleteStale = true;
  MirrorResult refused = run(into);
  ::umount(d2.c_str());
  EXPECT_EQ(words::say(refused.err), "目标目录位于源目录内部");
  EXPECT_EQ(readFile(src / "sub/mine"), "source data");
  // Had the run gone ahead, the source's "top" would have been copied through the mount into the
  // source's own sub.
  EXPECT_FALSE(exists(src / "sub/top"));
}

TEST_F(MirrorSafetyTest, TheStaleRemovalStaysOnTheDestinationsFileSystem) {
  if (!asRoot()) GTEST_SKIP() << "mounting a tmpfs needs root";
  src.file("a", "1");
  // other-drive is missing from the source, so only the change of file system keeps the removal
  // from going into it.
  std::string mnt = dstParent.dir("dst/other-drive");
  if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=1m") != 0) GTEST_SKIP() << "no tmpfs";
  dstParent.file("dst/other-drive/keep", "k");
  Options o;
  o.DeleteStale = true;
  MirrorResult r = run(o);
  // Read before the unmount, because the contents of a tmpfs vanish with it.
  EXPECT_EQ(readFile(mnt + "/keep"), "k");
  ::umount(mnt.c_str());
  EXPECT_FALSE(r.err);
}

}  // namespace
}  // namespace kelvo::backup
