// Two kelvo-cli runs into one destination: the second is refused with the first's pid and exit
// status 75 while the first writes; a run killed with the lock held leaves it to the next run,
// which takes it over and says so.
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>

#include <cstring>

#include "cli/cli_support.h"

namespace kelvo::test {
namespace {

class LockCliTest : public CliTest {
 protected:
  TempDir src, dst;
  void SetUp() override {
    // Enough files that a run is still copying when its lock appears.
    for (int i = 0; i < 500; ++i)
      src.file("d" + std::to_string(i % 30) + "/f" + std::to_string(i), "x");
    dst.dir(".kelvo-history");
  }
};

// Stops the run `pid` as soon as it has written its lock file; false when it ended first.
bool stopWhenLocked(pid_t pid, const std::string& historyDir) {
  int in = ::inotify_init1(IN_CLOEXEC);
  int watch = ::inotify_add_watch(in, historyDir.c_str(), IN_CLOSE_WRITE);
  bool stopped = false;
  for (int waited = 0; in >= 0 && watch >= 0 && !stopped && waited < 200; ++waited) {
    pollfd p{in, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) {
      if (::waitpid(pid, nullptr, WNOHANG) != 0) break;
      continue;
    }
    alignas(inotify_event) char buf[4096];
    ssize_t n = ::read(in, buf, sizeof buf);
    for (ssize_t at = 0; at < n;) {
      auto* e = reinterpret_cast<inotify_event*>(buf + at);
      if (e->len && std::strcmp(e->name, "lock") == 0) stopped = ::kill(pid, SIGSTOP) == 0;
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
  if (in >= 0) ::close(in);
  return stopped;
}

TEST_F(LockCliTest, ASecondRunIsRefusedAndALockLeftByAKilledRunIsTakenOver) {
  CliRun second, third;
  pid_t first = 0;
  bool caught = false;
  CliOptions opts;
  opts.env = env;
  opts.meanwhile = [&](pid_t pid) {
    first = pid;
    caught = stopWhenLocked(pid, dst / ".kelvo-history");
    if (!caught) return;
    second = runCli({"mirror", src.path(), dst.path()}, env);
    ::kill(pid, SIGKILL);
    ::kill(pid, SIGCONT);
    int st = 0;
    ::waitpid(pid, &st, 0);  // gone for sure before the next run looks
    third = runCli({"mirror", src.path(), dst.path()}, env);
  };
  runCli({"mirror", src.path(), dst.path()}, opts);
  if (!caught) GTEST_SKIP() << "the first run ended before its lock could be seen";

  EXPECT_EQ(second.status, 75) << second.err;
  std::string refusal =
      "kelvo-cli mirror: 另一个备份正在写入此位置（进程 " + std::to_string(first) + "，开始于 ";
  EXPECT_EQ(second.err.rfind(refusal, 0), 0u) << second.err;
  EXPECT_TRUE(second.out.empty());

  EXPECT_EQ(third.status, 0) << third.err;
  std::string takeover = "已接管中断的备份留下的锁（进程 " + std::to_string(first) + "，开始于 ";
  EXPECT_NE(third.out.find(takeover), std::string::npos) << third.out;
  EXPECT_EQ(readFile(dst / "d7/f487"), "x");
  EXPECT_FALSE(exists(dst / ".kelvo-history/lock"));
}

// Deleting history while a run writes would take away what the run keeps: refused with 75, the
// history untouched, until the run is over.
TEST_F(LockCliTest, HistoryIsNotDeletedWhileARunWrites) {
  const std::string old = ".kelvo-history/2020-01-01_000000";
  dst.file(old + "/kept", "old version");
  CliRun prune, olderThan;
  bool caught = false;
  CliOptions opts;
  opts.env = env;
  opts.meanwhile = [&](pid_t pid) {
    caught = stopWhenLocked(pid, dst / ".kelvo-history");
    if (!caught) return;
    prune = runCli({"history", "--prune", "2020-01-01_000000", dst.path()}, env);
    olderThan = runCli({"history", "--older-than", "0", dst.path()}, env);
    ::kill(pid, SIGCONT);
  };
  // Without history of its own, whose retention would take the old run away itself.
  CliRun run = runCli({"mirror", "--no-history", src.path(), dst.path()}, opts);
  if (!caught) GTEST_SKIP() << "the run ended before its lock could be seen";
  EXPECT_EQ(run.status, 0) << run.err;
  for (const CliRun* r : {&prune, &olderThan}) {
    EXPECT_EQ(r->status, 75) << r->err;
    EXPECT_NE(r->err.find("另一个备份正在写入此位置"), std::string::npos) << r->err;
  }
  EXPECT_EQ(readFile(dst / (old + "/kept")), "old version");
  CliRun after = runCli({"history", "--prune", "2020-01-01_000000", dst.path()}, env);
  EXPECT_EQ(after.status, 0) << after.err;
  EXPECT_FALSE(exists(dst / old));
}

}  // namespace
}  // namespace kelvo::test
