#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "base/path.h"
#include "caches/caches.h"
#include "caches/internal.h"
#include "support/fake_tool.h"
#include "support/tempdir.h"
#include "words/caches.h"
#include "words/say.h"

namespace kelvo::caches {
namespace {

using test::ScopedEnv;
using test::TempDir;

mode_t modeOf(const std::string& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return st.st_mode & 07777;
}

// A home folder of its own, its Trash inside it, and a folder of fake tools as the only PATH.
class CleanTest : public ::testing::Test {
 protected:
  TempDir home;
  ScopedEnv h{"HOME", home.path().c_str()};
  ScopedEnv data{"XDG_DATA_HOME", (home / ".local/share").c_str()};
  std::string bin = home.dir("bin");
  ScopedEnv path{"PATH", bin.c_str()};

  // A tool on PATH that runs `body` as a shell script.
  void tool(const std::string& name, const std::string& body) { test::fakeTool(bin, name, body); }

  // The cache of a made-up tool, two files in it, cleaned by "faketool clean --all" when that is
  // on PATH; its place is told to the tool in FAKE_DIR.
  Found fakeCache() {
    home.file("fakecache/a", std::string(1000, 'a'));
    home.file("fakecache/sub/b", std::string(500, 'b'));
    Found f;
    f.Row = {
        "fake", "Fake", "fakecache", {"faketool", "clean", "--all"}, {{"FAKE_DIR", "~/fakecache"}}};
    f.Path = home / "fakecache";
    f.Size = sizeOf(base::CancelToken(), f.Path).bytes;
    f.ToolPath = findOnPath("faketool");
    return f;
  }
};

TEST_F(CleanTest, TheToolRunsWithItsArgumentsAndPlaceAndItsOutputIsKept) {
  ScopedEnv users{"FAKE_DIR", "/somewhere/else"};  // the user's own setting does not count
  tool("faketool",
       "echo \"args: $*\"\necho \"dir: $FAKE_DIR\"\necho 'to stderr' >&2\n"
       "rm -rf \"$FAKE_DIR\"\nprintf 'no newline'");
  Found f = fakeCache();
  ASSERT_EQ(f.ToolPath, bin + "/faketool");
  EXPECT_EQ(words::cacheMethod(f), "将运行 faketool clean --all");
  std::vector<std::string> lines;
  CleanOptions o;
  o.OnOutput = [&](const std::string& l) { lines.push_back(l); };
  Cleaned r = Clean(f, o);
  EXPECT_FALSE(r.Err) << words::say(r.Err);
  EXPECT_EQ(r.Method, Method::Tool);
  EXPECT_EQ(r.ExitStatus, 0);
  EXPECT_EQ(r.Left, 0);
  EXPECT_FALSE(test::exists(f.Path));
  EXPECT_EQ(lines, (std::vector<std::string>{"args: clean --all", "dir: " + f.Path, "to stderr",
                                             "no newline"}));
  EXPECT_NE(words::cacheOutcome(r).find("已运行 faketool clean --all，释放"), std::string::npos)
      << words::cacheOutcome(r);
}

TEST_F(CleanTest, AFailedToolIsSaidWithWhatItLeft) {
  struct Case {
    const char* body;
    const char* error;  // in the message
    const char* state;  // in the outcome
  } cases[] = {
      {"echo oops >&2\nexit 3", "faketool clean --all 失败（退出码 3）", "缓存仍在原处"},
      {"rm -f \"$FAKE_DIR/a\"\nexit 1", "失败（退出码 1）", "缓存已部分删除，仍余"},
      {"kill -9 $$", "被信号 9 终止", "缓存仍在原处"},
      {"rm -rf \"$FAKE_DIR\"\nexit 2", "失败（退出码 2）", "缓存已不在原处"},
  };
  for (const Case& c : cases) {
    tool("faketool", c.body);
    Found f = fakeCache();
    Cleaned r = Clean(f);
    ASSERT_TRUE(r.Err) << c.body;
    EXPECT_NE(words::say(r.Err).find(c.error), std::string::npos) << words::say(r.Err);
    EXPECT_NE(words::cacheOutcome(r).find(c.state), std::string::npos) << words::cacheOutcome(r);
    EXPECT_LE(r.Left, f.Size);
    test::removeTree(f.Path);
  }
}

TEST_F(CleanTest, ATimedOutOrCancelledToolIsStoppedWithEverythingItStarted) {
  struct Case {
    const char* body;
    bool cancel;  // on its first line; otherwise the timeout stops it
  } cases[] = {
      {"echo started\nsleep 30", false},
      {"echo started\nsleep 30", true},
      // Deaf to SIGTERM, and so is the sleep it starts: SIGKILL follows.
      {"trap '' TERM\necho started\nsleep 30\necho survived", false},
  };
  for (const Case& c : cases) {
    tool("faketool", c.body);
    Found f = fakeCache();
    CleanOptions o;
    o.Timeout = std::chrono::milliseconds(c.cancel ? 60000 : 300);
    std::vector<std::string> lines;
    o.OnOutput = [&](const std::string& l) {
      lines.push_back(l);
      if (c.cancel) o.Cancel.cancel();
    };
    Cleaned r = Clean(f, o);
    EXPECT_EQ(r.Cancelled, c.cancel) << c.body;
    EXPECT_EQ(r.TimedOut, !c.cancel) << c.body;
    EXPECT_EQ(base::isError(r.Err, base::cancelledError()), c.cancel) << c.body;
    EXPECT_NE(words::say(r.Err).find(c.cancel ? "已取消" : "超过 300 毫秒未结束，已终止"),
              std::string::npos)
        << words::say(r.Err);
    EXPECT_EQ(lines, std::vector<std::string>{"started"}) << c.body;
    EXPECT_EQ(r.Left, f.Size);
    EXPECT_NE(words::cacheOutcome(r).find("缓存仍在原处"), std::string::npos)
        << words::cacheOutcome(r);
    test::removeTree(f.Path);
  }
}

TEST_F(CleanTest, AToolThatCannotStartIsAFailure) {
  tool("faketool", "");
  Found f = fakeCache();
  // An interpreter that is not there.
  home.file("bin/faketool", "#!/no/such/shell\n");
  Cleaned r = Clean(f);
  ASSERT_TRUE(r.Err);
  EXPECT_NE(words::say(r.Err).find(bin + "/faketool"), std::string::npos) << words::say(r.Err);
  EXPECT_EQ(r.Left, f.Size);
}

// However a tool could not be started or waited for, the message names the tool and gives the
// reason in Chinese, never the name of the system call that failed.
TEST_F(CleanTest, AToolThatCannotBeStartedOrWaitedForIsSaidInWords) {
  const std::string exe = test::fakeTool(bin, "faketool", "exit 0");
  auto run = [&] {
    return runTool(exe, {"faketool"}, {}, std::chrono::seconds(30), {}, [](const std::string&) {})
        .err;
  };
  // No descriptor left for the pipe to the tool. The sanitizers' runtime needs descriptors of its
  // own to check memory (a pipe), so under them only the second half runs.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  struct rlimit was {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &was), 0);
  int lowestFree = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(lowestFree, 0);
  ::close(lowestFree);
  struct rlimit tight = was;
  tight.rlim_cur = static_cast<rlim_t>(lowestFree);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  base::Error noPipe = run();
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &was), 0);
  EXPECT_EQ(words::say(noPipe), "无法运行 " + exe + "：打开的文件过多");
#endif
  // Reaped by the system before it could be waited for.
  struct sigaction ignore {};
  struct sigaction old {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGCHLD, &ignore, &old), 0);
  base::Error notWaited = run();
  ::sigaction(SIGCHLD, &old, nullptr);
  EXPECT_EQ(words::say(notWaited), "无法得知 " + exe + " 如何结束：子进程已不在");
}

TEST_F(CleanTest, OnlyAbsoluteFoldersOfThePathAreSearched) {
  tool("faketool", "");
  home.file("rel/other", "");
  ::chmod((home / "rel/other").c_str(), 0755);
  ScopedEnv p{"PATH", ("rel::" + bin).c_str()};
  char* cwd = ::getcwd(nullptr, 0);
  ASSERT_EQ(::chdir(home.path().c_str()), 0);
  EXPECT_EQ(findOnPath("other"), "");  // ./rel/other would be the working directory's choice
  EXPECT_EQ(findOnPath("faketool"), bin + "/faketool");
  EXPECT_EQ(findOnPath("missing"), "");
  home.file("bin/plain", "");  // not executable
  ::chmod((home / "bin/plain").c_str(), 0644);
  EXPECT_EQ(findOnPath("plain"), "");
  EXPECT_EQ(::chdir(cwd), 0);
  std::free(cwd);
}

// Go's module cache: files 0444 in folders 0555. As an ordinary user the folders must be made
// writable before the move (a folder's ".." changes), and stay so, so that the Trash can be
// emptied of it.
TEST_F(CleanTest, AReadOnlyCacheGoesToTheTrashWithoutItsTool) {
  home.file("go/pkg/mod/golang.org/x/text@v0.3.0/LICENSE", "license");
  home.file("go/pkg/mod/cache/download/x.zip", std::string(300, 'z'));
  for (const char* f : {"golang.org/x/text@v0.3.0/LICENSE", "cache/download/x.zip"}) {
    ::chmod((home / "go/pkg/mod/" + f).c_str(), 0444);
  }
  for (const char* d :
       {"golang.org/x/text@v0.3.0", "golang.org/x", "golang.org", "cache/download", "cache", ""}) {
    ::chmod((home / "go/pkg/mod/" + std::string(d)).c_str(), 0555);
  }
  std::vector<Found> found = Locate(home.path());
  ASSERT_EQ(found.size(), 1u);
  ASSERT_FALSE(Survey(found, base::CancelToken()));
  const Found& mod = found[0];
  ASSERT_EQ(mod.Row.Name, "go-mod");
  ASSERT_EQ(mod.ToolPath, "");  // no go on PATH
  EXPECT_EQ(words::cacheMethod(mod), "移到废纸篓");

  Cleaned r = Clean(mod);
  ASSERT_FALSE(r.Err) << words::say(r.Err);
  EXPECT_EQ(r.Method, Method::Trash);
  EXPECT_FALSE(test::exists(mod.Path));
  EXPECT_EQ(r.Left, 0);
#ifdef KELVO_PLATFORM_DARWIN
  EXPECT_EQ(r.Trashed, home / ".Trash/mod");
#else
  EXPECT_EQ(r.Trashed, home / ".local/share/Trash/files/mod");
#endif
  EXPECT_EQ(test::readFile(r.Trashed + "/golang.org/x/text@v0.3.0/LICENSE"), "license");
  EXPECT_EQ(modeOf(r.Trashed + "/golang.org/x/text@v0.3.0/LICENSE"), 0444u);
  EXPECT_EQ(modeOf(r.Trashed + "/golang.org/x/text@v0.3.0"), 0755u);
  EXPECT_NE(words::cacheOutcome(r).find("已移到废纸篓"), std::string::npos)
      << words::cacheOutcome(r);
  // Emptying the Trash works as its owner.
  std::error_code ec;
  std::filesystem::remove_all(r.Trashed, ec);
  EXPECT_FALSE(ec) << ec.message();
}

TEST_F(CleanTest, ACacheGoneSinceItWasFoundIsNotCleaned) {
  tool("faketool", "touch \"$HOME/ran\"");
  Found f = fakeCache();
  test::removeTree(f.Path);
  home.link("fakecache", home / "bin");  // a link in its place now
  Cleaned r = Clean(f);
  EXPECT_TRUE(r.Err);
  EXPECT_FALSE(test::exists(home / "ran"));
  EXPECT_TRUE(test::exists(home / "bin/faketool"));
}

}  // namespace
}  // namespace kelvo::caches
