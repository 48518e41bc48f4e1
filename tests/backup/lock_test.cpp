// One run at a time into a destination: the lock file under .kelvo-history, who holds it, when it
// is stale, and that every run gives it back however it ends.
#include "backup/lock.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "backup/history.h"
#include "backup/mirror_support.h"
#include "words/say.h"

namespace kelvo::backup {
namespace {

// A process id that was just used and is gone.
long deadPid() {
  // The child leaves through _exit(), so it runs none of the exit handlers and flushes none of the
  // output buffers it inherited from the test process.
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  // The child has been reaped by now. Until then it would be a zombie that still owns its id, and
  // a check for a living process would find it.
  return pid;
}

// The caller owns the descriptor and has to close it. A path that is missing or no directory gives
// -1.
int openDir(const std::string& p) {
  return ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

TEST(LockTextTest, RoundTripsAndRefusesWhatNamesNoRun) {
  LockHolder h{1234, "box", 1700000000, "b00t"};
  std::optional<LockHolder> back = parseLock(lockText(h));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->pid, 1234);
  EXPECT_EQ(back->host, "box");
  EXPECT_EQ(back->started, 1700000000);
  EXPECT_EQ(back->boot, "b00t");
  // Both pid and started must be there, and each must be a positive number up to the end of its
  // line: "pid=12" alone lacks the start, "-3" is no process and "5s" has a trailing letter.
  for (const char* text : {"", "pid=", "pid=12\n", "started=5\n", "pid=x\nstarted=5\n",
                           "pid=-3\nstarted=5\n", "pid=12\nstarted=5s\n"}) {
    EXPECT_FALSE(parseLock(text)) << text;
  }
}

TEST(LockTextTest, ARunMayStillWriteWhileItsProcessLivesOrAnotherMachineMightHoldIt) {
  const LockHolder me = thisRun(1700000000);
  // Each case starts from this process and changes what should decide. The start time of 1 differs
  // from that of me everywhere, yet the first case is live, so it plays no part. On another host a
  // pid proves nothing: the unshared drive makes the lock stale although the pid is alive here,
  // and the share keeps it live although the pid is gone here.
  struct Case {
    const char* what;
    LockHolder h;
    bool shared;
    bool live;
  } cases[] = {
      {"this process", {me.pid, me.host, 1, me.boot}, false, true},
      {"a process that is gone", {deadPid(), me.host, 1, me.boot}, false, false},
      {"before this host restarted", {me.pid, me.host, 1, me.boot + "-earlier"}, false, false},
      {"another host, on a drive only this one has",
       {me.pid, me.host + "-x", 1, "b"},
       false,
       false},
      {"another host, on a network share", {deadPid(), me.host + "-x", 1, "b"}, true, true},
  };
  for (const Case& c : cases) EXPECT_EQ(mayStillRun(c.h, me, c.shared), c.live) << c.what;
}

// dst has to stay the first member, since lockPath and fd are initialised from it. TearDown closes
// fd before the members, and with them the folder, are destroyed.
class LockTest : public ::testing::Test {
 protected:
  TempDir dst;
  std::string lockPath = dst / ".kelvo-history/lock";
  int fd = openDir(dst.path());
  void TearDown() override { ::close(fd); }
};

TEST_F(LockTest, HeldUntilReleasedAndASecondTakerIsRefusedWithTheHolder) {
  {
    auto first = DestinationLock::take(fd, dst.path());
    ASSERT_TRUE(first) << words::say(first.error());
    // note() is empty here because no earlier lock had to be taken over.
    EXPECT_FALSE(first->note());
    std::optional<LockHolder> h = parseLock(test::readFile(lockPath));
    ASSERT_TRUE(h);
    EXPECT_EQ(h->pid, ::getpid());

    // The same process asks again and is still refused, so owning the pid in the file does not let
    // a second taker in.
    auto second = DestinationLock::take(fd, dst.path());
    ASSERT_FALSE(second);
    EXPECT_TRUE(base::isError(second.error(), ErrLocked));
    // Only the beginning of the message is compared, because the start time that follows changes
    // from run to run.
    std::string want = "另一个备份正在写入此位置（进程 " + std::to_string(::getpid()) + "，开始于 ";
    EXPECT_EQ(words::say(second.error()).rfind(want, 0), 0u) << words::say(second.error());
    EXPECT_TRUE(base::isError(CheckUnlocked(dst.path()), ErrLocked));
  }
  // Nothing released the lock explicitly: leaving the block destroyed `first`, and that removed
  // the file.
  EXPECT_FALSE(exists(lockPath));
  EXPECT_FALSE(exists(dst / ".kelvo-history"));  // made for the lock alone, gone with it
  EXPECT_FALSE(CheckUnlocked(dst.path()));

  dst.dir(".kelvo-history/2024-01-01_000000");
  { ASSERT_TRUE(DestinationLock::take(fd, dst.path())); }
  // The lock was taken and given back inside the braces above. This time the history folder holds
  // an earlier run, so only the lock file may go.
  EXPECT_FALSE(exists(lockPath));
  EXPECT_TRUE(exists(dst / ".kelvo-history/2024-01-01_000000"));
}

TEST_F(LockTest, ALockLeftByARunThatIsGoneIsTakenOverAndSaid) {
  pid_t pid = ::fork();
  if (pid == 0) {
    // The child works on the inherited descriptor and reports through its exit status whether it
    // got the lock, because a failed expectation in the child would not reach the parent.
    auto lock = DestinationLock::take(fd, dst.path());
    ::_exit(lock ? 0 : 1);  // ends without giving the lock back, as a killed run does
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_EQ(status, 0);
  ASSERT_TRUE(exists(lockPath));
  // The file is still there but its process is gone, so the destination counts as unlocked. The
  // check leaves the file in place, which is why the take below still has something to report.
  EXPECT_FALSE(CheckUnlocked(dst.path()));

  auto lock = DestinationLock::take(fd, dst.path());
  ASSERT_TRUE(lock) << words::say(lock.error());
  std::string want = "已接管中断的备份留下的锁（进程 " + std::to_string(pid) + "，开始于 ";
  EXPECT_EQ(words::say(lock->note()).rfind(want, 0), 0u) << words::say(lock->note());
  // After the takeover the file names this process rather than the dead child.
  EXPECT_EQ(parseLock(test::readFile(lockPath))->pid, ::getpid());
}

TEST_F(LockTest, AnUnreadableLockIsRespectedWhileFreshAndTakenOverOnceOld) {
  // An empty file names no process, so whether its holder lives cannot be asked and only the
  // file's age is left to decide. The message below therefore gives a start time but no process
  // id.
  dst.file(".kelvo-history/lock", "");  // a run that has only just made it
  auto fresh = DestinationLock::take(fd, dst.path());
  ASSERT_FALSE(fresh);
  EXPECT_TRUE(base::isError(fresh.error(), ErrLocked));
  EXPECT_EQ(words::say(fresh.error()).rfind("另一个备份正在写入此位置（开始于 ", 0), 0u);

  // Five minutes back is old enough for the lock to count as abandoned.
  setMtime(lockPath, std::time(nullptr) - 300, 0);
  auto old = DestinationLock::take(fd, dst.path());
  ASSERT_TRUE(old) << words::say(old.error());
  EXPECT_EQ(words::say(old->note()), "已接管中断的备份留下的锁");
}

TEST_F(LockTest, AHistoryFolderThatIsALinkIsNeverWrittenThrough) {
  TempDir elsewhere;
  // Following the link would put the lock into a folder outside the destination, so take() has to
  // fail and leave the target untouched.
  dst.link(".kelvo-history", elsewhere.path());
  auto lock = DestinationLock::take(fd, dst.path());
  EXPECT_FALSE(lock);
  EXPECT_FALSE(exists(elsewhere / "lock"));
}

TEST_F(LockTest, ARunRefusesAHeldDestinationAndGivesItsOwnLockBackWhenCancelled) {
  TempDir src;
  src.file("a.txt", "a");
  src.file("b/c.txt", "c");
  Options o;
  o.Src = src.path();
  o.Dst = dst.path();
  o.History = true;
  {
    // The lock is held by the test itself, so both Mirror() and MakePlan() must fail before they
    // do any work.
    auto held = DestinationLock::take(fd, dst.path());
    ASSERT_TRUE(held);
    MirrorResult r = Mirror(o);
    EXPECT_TRUE(base::isError(r.err, ErrLocked)) << words::say(r.err);
    EXPECT_FALSE(exists(dst / "a.txt"));
    // Nor does a dry run compare a moving target.
    EXPECT_TRUE(base::isError(MakePlan(o).err, ErrLocked));
  }
  PlanResult dry = MakePlan(o);
  ASSERT_FALSE(dry.err);
  EXPECT_FALSE(exists(lockPath));
  // The hook cancels only once copying has begun, so the run is stopped midway and its lock has to
  // be given back on the error path.
  o.Progress = [&](const Progress& p) {
    if (p.Phase == Phase::Copying) o.Cancel.cancel();
  };
  PlanResult planned = MakePlan(o);
  ASSERT_FALSE(planned.err);
  MirrorResult cancelled = Apply(*planned.plan, o);
  EXPECT_TRUE(base::isError(cancelled.err, base::cancelledError())) << words::say(cancelled.err);
  EXPECT_FALSE(exists(lockPath));

  // A fresh token is needed here, as the old one stays cancelled and would stop the next run too.
  o.Cancel = {};
  o.Progress = {};
  MirrorResult done = Mirror(o);
  ASSERT_FALSE(done.err) << words::say(done.err);
  EXPECT_EQ(test::readFile(dst / "a.txt"), "a");
  EXPECT_FALSE(exists(lockPath));
}

TEST_F(LockTest, ARunWithoutHistoryLeavesOnlyItsRecordBehind) {
  TempDir src;
  src.file("a.txt", "a");
  Options o;
  o.Src = src.path();
  o.Dst = dst.path();
  o.History = false;
  MirrorResult r = Mirror(o);
  ASSERT_FALSE(r.err) << words::say(r.err);
  EXPECT_TRUE(exists(dst / "a.txt"));
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dst / ".kelvo-history")) {
    left.push_back(e.path().filename());
  }
  // The comparison is exact, so it also proves that the lock file is gone and that no dated folder
  // was made.
  EXPECT_EQ(left, std::vector<std::string>{"backup.record"});
}

}  // namespace
}  // namespace kelvo::backup
