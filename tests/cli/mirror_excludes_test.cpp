// kelvo-cli mirror leaves out what the window leaves out, unless told otherwise.
#include <gtest/gtest.h>

#include <set>

#include "cli/cli_support.h"

namespace kelvo::test {
namespace {

using nlohmann::json;

// gtest builds this fixture anew for every test, so files that one test adds to home do not change
// the counts in another. The tree holds an entry for each reason to leave something out, beside
// near misses that must be kept.
class MirrorExcludesTest : public CliTest {
 protected:
  TempDir dst;
  MirrorExcludesTest() {
    settings(R"({"custom_rules": [{"name": "obj", "kind": 0}], "backup_excludes": ["*.log"]})");
    home.file("notes.txt", "kept");
    home.file(".profile", "kept: a hidden file, not a folder");
    home.file(".ssh/id", "a hidden folder at the top");
    home.file(".cache/c", "hidden, and a default exclusion");
    home.file("app/.ssh/k", "named like a hidden top folder: left out at any depth");
    home.file("app/src/main.c", "kept");
    home.file("app/node_modules/m", "junk");
    home.file("app/obj/o.o", "junk by the user's rule");
    home.file("app/build.log", "the user's pattern");
  }
  // Options go before the two paths, and --json lets the callers parse r.out. The target is the
  // same folder on every call within a test, so a second call works on the first one's mirror.
  CliRun mirror(std::vector<std::string> options) {
    std::vector<std::string> args{"mirror", "--json"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(home.path());
    args.push_back(dst / "out");
    return runCli(args, env);
  }
};

TEST_F(MirrorExcludesTest, TheWindowsExclusionsByDefault) {
  CliRun r = mirror({});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* kept : {"notes.txt", ".profile", "app/src/main.c"}) {
    EXPECT_TRUE(exists(dst / "out/" + kept)) << kept;
  }
  // A path that home never had would pass this check too, so the count below belongs with it.
  for (const char* left : {".ssh", ".cache", ".config", ".local", "app/.ssh", "app/node_modules",
                           "app/obj", "app/build.log"}) {
    EXPECT_FALSE(exists(dst / "out/" + left)) << left;
  }
  EXPECT_EQ(json::parse(r.out)["excluded"], 7);  // .cache .config .ssh app/.ssh, obj, junk, log
}

TEST_F(MirrorExcludesTest, NoDefaultsLeavesOutOnlyWhatIsAsked) {
  // Turning the defaults off drops the rules and patterns of the settings too, which is why
  // build.log is copied. The pattern *.c matches main.c but not .cache/c, whose name has no dot,
  // hence a count of 1.
  CliRun r = mirror({"--no-default-excludes", "--exclude", "*.c"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(exists(dst / "out/.ssh/id"));
  EXPECT_TRUE(exists(dst / "out/app/node_modules/m"));
  EXPECT_TRUE(exists(dst / "out/app/build.log"));
  EXPECT_FALSE(exists(dst / "out/app/src/main.c"));
  EXPECT_EQ(json::parse(r.out)["excluded"], 1);

  TempDir again;
  // This needs a fresh target, since dst already holds node_modules from the run above. Junk
  // covers built-in names and the user's rule: node_modules and obj make the 2 in the summary.
  CliRun junkOnly = runCli(
      {"mirror", "--no-default-excludes", "--exclude-junk", home.path(), again / "out"}, env);
  ASSERT_EQ(junkOnly.status, 0) << junkOnly.err;
  EXPECT_FALSE(exists(again / "out/app/node_modules"));
  EXPECT_FALSE(exists(again / "out/app/obj"));
  EXPECT_TRUE(exists(again / "out/.ssh/id"));
  EXPECT_NE(junkOnly.out.find("排除 2 项"), std::string::npos) << junkOnly.out;
}

TEST_F(MirrorExcludesTest, TheToolsCachesAreLeftOutOfAHomeBackup) {
  home.file("go/pkg/mod/cache/download/x.zip", "a module, downloaded again when needed");
  home.file("go/src/hello/hello.go", "kept");
  home.file("miniconda3/pkgs/numpy.tar.bz2", "a package");
  home.file("miniconda3/envs/x/python", "kept");
  CliRun r = mirror({});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(exists(dst / "out/go/src/hello/hello.go"));
  EXPECT_TRUE(exists(dst / "out/miniconda3/envs/x/python"));
  EXPECT_FALSE(exists(dst / "out/go/pkg"));  // it holds nothing but the cache: no empty folder
  EXPECT_FALSE(exists(dst / "out/miniconda3/pkgs"));
  EXPECT_EQ(json::parse(r.out)["excluded"], 9);  // the 7 above, and the two caches

  // Below another source the same paths are nobody's cache.
  TempDir again;
  CliRun other = runCli({"mirror", "--json", home / "go", again / "out"}, env);
  ASSERT_EQ(other.status, 0) << other.err;
  EXPECT_TRUE(exists(again / "out/pkg/mod/cache/download/x.zip"));
  // Mirrors into the target of the first run, which lacks the module, so the file can only have
  // come from this run.
  ASSERT_EQ(mirror({"--no-default-excludes"}).status, 0);
  EXPECT_TRUE(exists(dst / "out/go/pkg/mod/cache/download/x.zip"));
}

TEST_F(MirrorExcludesTest, HiddenFoldersStayWhenTheSourceIsNotTheHomeFolder) {
  TempDir other;
  other.file(".ssh/id", "x");
  CliRun r = runCli({"mirror", other.path(), dst / "out"}, env);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(exists(dst / "out/.ssh/id"));
}

}  // namespace
}  // namespace kelvo::test
