#include "junk/scan.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <map>
#include <mutex>

#include "base/locations.h"
#include "base/path.h"
#include "base/remove.h"
#include "junk/scan_internal.h"
#include "support/tempdir.h"
#include "words/say.h"

namespace kelvo::junk {
namespace {

using test::TempDir;

std::map<std::string, Result> byPath(const std::vector<Result>& results, const std::string& root) {
  std::map<std::string, Result> out;
  for (const Result& r : results) out[r.Path.substr(root.size() + 1)] = r;
  return out;
}

ScanOutcome scanOf(const std::string& root, std::vector<Result>* found = nullptr) {
  Scanner s;
  s.Roots = {root};
  if (found) s.OnFound = [found](const Result& r) { found->push_back(r); };
  return s.Scan(base::CancelToken());
}

TEST(ScanTest, MeasuringIsReportedFromNoneToAll) {
  TempDir t;
  for (int i = 0; i < 5; ++i) t.file("p" + std::to_string(i) + "/node_modules/x", "1");
  Scanner s;
  s.Roots = {t.path()};
  std::mutex mu;
  std::vector<std::pair<int64_t, int64_t>> reports;
  s.OnMeasured = [&](int64_t done, int64_t total) {
    std::lock_guard lock(mu);
    reports.push_back({done, total});
  };
  ASSERT_FALSE(s.Scan(base::CancelToken()).err);
  ASSERT_EQ(reports.size(), 6u);
  EXPECT_EQ(reports.front(), (std::pair<int64_t, int64_t>(0, 5)));
  std::sort(reports.begin(), reports.end());
  for (int64_t i = 0; i <= 5; ++i) EXPECT_EQ(reports[i].first, i);  // each count once
}

TEST(ScanTest, FindsPrunesAndMeasures) {
  TempDir t;
  t.file("app/node_modules/left-pad/index.js", "12345");
  t.file("app/node_modules/node_modules/x", "1");  // junk inside junk is not its own find
  t.file("app/package.json");
  t.file("app/dist/bundle.js", "1234567890");
  t.file("plain/dist/keep.js");  // no marker: walked, not found
  t.file("plain/dist/.DS_Store", "ds");
  t.file(".hidden/node_modules/x");      // hidden folders are never entered
  t.file("py/.venv/bin/python", "abc");  // but reported when a rule names them
  t.file("NODE_MODULES/x");              // names compare case-sensitively
  std::vector<Result> found;
  ScanOutcome out = scanOf(t.path(), &found);
  ASSERT_FALSE(out.err) << words::say(out.err);
  auto m = byPath(out.results, t.path());
  std::vector<std::string> paths;
  for (auto& [p, r] : m) paths.push_back(p);
  EXPECT_EQ(paths, (std::vector<std::string>{"app/dist", "app/node_modules", "plain/dist/.DS_Store",
                                             "py/.venv"}));
  EXPECT_EQ(m["app/node_modules"].Size, 6);
  EXPECT_EQ(m["app/node_modules"].Files, 2);
  EXPECT_EQ(m["app/dist"].Rule, "dist");
  EXPECT_EQ(m["plain/dist/.DS_Store"].Size, 2);
  EXPECT_EQ(m["plain/dist/.DS_Store"].Files, 1);
  // Largest first, and every find was reported once, unmeasured, during discovery.
  EXPECT_TRUE(std::is_sorted(out.results.begin(), out.results.end(),
                             [](const Result& a, const Result& b) { return a.Size > b.Size; }));
  ASSERT_EQ(found.size(), 4u);
  for (const Result& r : found) EXPECT_EQ(r.Size + r.Files, 0);
}

TEST(ScanTest, TheRootItselfIsNeverAFind) {
  TempDir t;
  std::string root = t.dir("node_modules");
  t.file("node_modules/pkg/node_modules/x", "1");
  ScanOutcome out = scanOf(root);
  ASSERT_EQ(out.results.size(), 1u);
  EXPECT_EQ(out.results[0].Path, root + "/pkg/node_modules");
}

TEST(ScanTest, LinksAreMatchedByWhatTheyPointAtButNeverEntered) {
  TempDir t;
  t.file("real/big", std::string(100, 'x'));
  t.link("proj/node_modules", t / "real");
  t.link("other/node_modules", t / "missing");  // dangling: a file, matches nothing
  t.link("rootlink", t / "proj");
  ScanOutcome out = scanOf(t.path());
  ASSERT_EQ(out.results.size(), 1u);
  EXPECT_EQ(out.results[0].Path, t / "proj/node_modules");
  EXPECT_EQ(out.results[0].Size, 0);
  EXPECT_EQ(out.results[0].Files, 0);
  // A root that is a link to a folder is scanned as that folder, under the name it was given.
  ScanOutcome viaLink = scanOf(t / "rootlink");
  ASSERT_EQ(viaLink.results.size(), 1u);
  EXPECT_EQ(viaLink.results[0].Path, t / "rootlink/node_modules");
}

TEST(ScanTest, ProgressEvery256Directories) {
  TempDir t;
  for (int i = 0; i < 1000; ++i) ::mkdir((t / std::to_string(i)).c_str(), 0755);
  Scanner s;
  s.Roots = {t.path()};
  std::vector<int64_t> reports;
  s.OnProgress = [&](const Progress& p) { reports.push_back(p.Scanned); };
  s.Scan(base::CancelToken());
  EXPECT_EQ(reports, (std::vector<int64_t>{256, 512, 768}));
}

TEST(ScanTest, CancelReturnsTheFindsSoFarUnmeasured) {
  TempDir t;
  t.file("a/node_modules/x", "123");
  t.file("b/node_modules/x", "123");
  base::CancelToken token;
  Scanner s;
  s.Roots = {t.path()};
  s.OnFound = [&](const Result&) { token.cancel(); };
  ScanOutcome out = s.Scan(token);
  EXPECT_TRUE(base::isError(out.err, base::cancelledError()));
  ASSERT_EQ(out.results.size(), 1u);
  EXPECT_EQ(out.results[0].Size, 0);
}

// A scan says how many folders it could not read; they are no error.
TEST(ScanTest, UnreadableFoldersAreCountedNotAnError) {
  TempDir t;
  ::chmod(t.path().c_str(), 0755);
  t.file("open/node_modules/x", "1");
  for (const char* locked : {"locked", "open/locked"}) {
    t.file(std::string(locked) + "/node_modules/x");
    ::chmod((t / locked).c_str(), 0);
  }
  auto counted = [&] {
    ScanOutcome out = scanOf(t.path());
    return !out.err && out.unreadable == 2 && out.results.size() == 1;
  };
  if (::geteuid() != 0) {
    EXPECT_TRUE(counted());
  } else {
    // Root reads every folder: the scan runs as nobody.
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(::setgid(65534) == 0 && ::setuid(65534) == 0 && counted() ? 0 : 1);
    int status = -1;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  for (const char* locked : {"locked", "open/locked"}) ::chmod((t / locked).c_str(), 0755);
}

// Junk at the bottom of a tree whose paths are longer than the system resolves whole is measured
// like any other: through handles.
TEST(ScanTest, DeepJunkIsMeasuredLikeShallowJunk) {
  TempDir t;
  const std::string level(3, 'd');
  int fd = ::open(t.path().c_str(), O_RDONLY | O_DIRECTORY);
  for (int i = 0; i < 2000; ++i) {
    ::mkdirat(fd, level.c_str(), 0755);
    int next = ::openat(fd, level.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = next;
  }
  ASSERT_EQ(::mkdirat(fd, "node_modules", 0755), 0);
  int nm = ::openat(fd, "node_modules", O_RDONLY | O_DIRECTORY);
  ::mkdirat(nm, "sub", 0755);
  for (const char* f : {"a", "sub/b"}) {
    int out = ::openat(nm, f, O_WRONLY | O_CREAT, 0644);
    ASSERT_EQ(::write(out, "1234", 4), 4);
    ::close(out);
  }
  ::close(nm);
  ::close(fd);
  ScanOutcome out = scanOf(t.path());
  // The test's own clean-up cannot take such paths either.
  EXPECT_FALSE(base::removeAll(t / level));
  ASSERT_FALSE(out.err) << words::say(out.err);
  ASSERT_EQ(out.results.size(), 1u);
  EXPECT_GT(out.results[0].Path.size(), static_cast<size_t>(PATH_MAX));
  EXPECT_EQ(out.results[0].Size, 8);
  EXPECT_EQ(out.results[0].Files, 2);
}

TEST(ScanTest, EmptyRootsMeanTheHomeFolder) {
  TempDir t;
  t.file("proj/node_modules/x");
  t.file("Library/Caches/node_modules/x");
  test::ScopedEnv home("HOME", t.path().c_str());
  Scanner s;
  ScanOutcome out = s.Scan(base::CancelToken());
  EXPECT_EQ(s.Roots, std::vector<std::string>{t.path()});
  // The home folder's own system folders are passed over; the same tree from above is not.
  size_t expected = base::systemDirs().empty() ? 2 : 1;
  EXPECT_EQ(out.results.size(), expected);
  EXPECT_EQ(scanOf(t.path() + "/../" + base::path::base(t.path()) + "/Library").results.size(), 1u);
}

// The tools' own folders of the home folder belong to the caches section: ~/.gradle is no find
// (the user's gradle.properties is in it), nor is anything in a cache such as Go's modules, nor a
// folder that a custom rule names; a project's own .gradle beside its build file still is, and so
// is the same tree scanned as an ordinary folder.
TEST(ScanTest, TheHomeFoldersOfTheToolsAreNeverFinds) {
  TempDir t;
  t.file(".gradle/gradle.properties", "org.gradle.jvmargs=-Xmx2g");
  t.file(".gradle/caches/modules-2/x.jar", "jar");
  t.file(".m2/repository/a.pom", "pom");
  t.file("go/pkg/mod/m@v1/web/node_modules/x.js", "js");
  t.file("go/src/app/node_modules/y.js", "js");
  t.file("proj/build.gradle");
  t.file("proj/.gradle/8.5/file", "lock");
  test::ScopedEnv home("HOME", t.path().c_str());
  Scanner s;
  s.Rules = Builtin();
  s.Rules.push_back({".m2", KindDir, {}});
  ScanOutcome out = s.Scan(base::CancelToken());
  std::vector<std::string> paths;
  for (const Result& r : out.results) paths.push_back(r.Path.substr(t.path().size() + 1));
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{"go/src/app/node_modules", "proj/.gradle"}));

  EXPECT_EQ(scanOf(t / "go").results.size(), 2u);  // not the home folder: every find
}

TEST(ScanTest, NoHomeFolderIsAnError) {
  test::ScopedEnv home("HOME", nullptr);
  Scanner s;
  ScanOutcome out = s.Scan(base::CancelToken());
  EXPECT_EQ(words::say(out.err), "无法确定用户主目录");
}

TEST(ScanTest, CustomRulesAfterBuiltinAndOddKindsMatchNothing) {
  TempDir t;
  t.file("a/cache.tmp", "1");
  t.dir("a/weird");
  Scanner s;
  s.Roots = {t.path()};
  s.Rules = Builtin();
  s.Rules.push_back({"cache.tmp", KindFile, {}});
  s.Rules.push_back({"weird", 5, {}});
  ScanOutcome out = s.Scan(base::CancelToken());
  ASSERT_EQ(out.results.size(), 1u);
  EXPECT_EQ(out.results[0].Rule, "cache.tmp");
}

TEST(DirSizeTest, CountsFilesNotLinksOrDirectories) {
  TempDir t;
  t.file("d/a", "123");
  t.file("d/sub/b", "4567");
  t.link("d/ln", "a");
  ::mkfifo((t / "d/pipe").c_str(), 0644);
  DirSize d = dirSize(base::CancelToken(), t / "d");
  EXPECT_FALSE(d.err);
  EXPECT_EQ(d.bytes, 7);
  EXPECT_EQ(d.files, 3);  // the pipe counts, the link does not
}

}  // namespace
}  // namespace kelvo::junk
