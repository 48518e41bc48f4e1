#include "config/backup_excludes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/tempdir.h"

namespace kelvo::config {
namespace {

using Strings = std::vector<std::string>;
using test::ScopedEnv;
using test::TempDir;

TEST(PatternLinesTest, OneAPatternTrimmedBlankLinesDropped) {
  struct Case {
    std::string text;
    Strings want;
  } cases[] = {
      {"", {}},
      {"\n\n  \n", {}},
      {"*.tmp", {"*.tmp"}},
      {"  *.tmp \r\n\n Library/Caches\t", {"*.tmp", "Library/Caches"}},
      // Spaces an input method types: the ideographic space, a no-break space.
      {"\u3000build\u3000\n\u00A0dist", {"build", "dist"}},
      {"a b\n", {"a b"}},
      // Bytes that are not text stay as they are.
      {"caf\xe9\xff\n", {"caf\xe9\xff"}},
      {"\xe3\x80", {"\xe3\x80"}},  // a cut-off ideographic space is not a space
  };
  for (const Case& c : cases) EXPECT_EQ(patternLines(c.text), c.want) << c.text;
}

TEST(TopHiddenExcludesTest, HiddenDirectoriesOnly) {
  TempDir t;
  t.dir(".ssh");
  t.dir(".config");
  t.dir("visible");
  t.file(".profile");
  t.link(".link", "/tmp");
  EXPECT_EQ(topHiddenExcludes(t.path()), (Strings{".config", ".ssh"}));
  EXPECT_TRUE(topHiddenExcludes(t / "missing").empty());
}

class BackupExcludesTest : public ::testing::Test {
 protected:
  TempDir home;
  ScopedEnv h{"HOME", home.path().c_str()};
  Config cfg = Default();
  Strings junkNames = junk::excludeNames(junk::Builtin());
};

TEST_F(BackupExcludesTest, JunkNamesThenTheUsersPatternsThenHiddenFolders) {
  home.dir(".ssh");
  home.dir(".a[1]*");
  cfg.CustomRules =
      std::vector<junk::Rule>{{"tmpdir", junk::KindDir, {}}, {"gen", junk::KindDir, {"Makefile"}}};
  BackupExcludes ex = backupExcludes(cfg, home.path(), " *.log \n", {});
  Strings want = junkNames;
  want.insert(want.end(), {"tmpdir", "*.log", ".a\\[1\\]\\*", ".ssh"});
  EXPECT_EQ(ex.patterns, want);
  EXPECT_EQ(ex.hidden, (Strings{".a[1]*", ".ssh"}));  // bare names, for people
  EXPECT_TRUE(ex.srcIsHome);
  // The rules with markers, built-in and the user's, are left out only beside their markers.
  Strings marked;
  for (const junk::Rule& r : ex.marked) marked.push_back(r.Name);
  EXPECT_EQ(marked, (Strings{"dist", "build", "target", "bundle", "gen"}));

  ex = backupExcludes(cfg, home.path(), "*.log", {.junk = false, .topHidden = false});
  EXPECT_EQ(ex.patterns, (Strings{"*.log"}));
  EXPECT_TRUE(ex.hidden.empty());
  EXPECT_TRUE(ex.marked.empty());
}

TEST_F(BackupExcludesTest, HiddenFoldersOnlyWhenTheSourceIsTheHomeFolder) {
  home.dir(".ssh");
  home.dir("sub/.git");
  struct Case {
    std::string src;
    bool isHome;
  } cases[] = {
      {home.path(), true},
      {home.path() + "/", true},
      {home.path() + "//sub/..", true},
      {home / "sub", false},
      {"/", false},
  };
  for (const Case& c : cases) {
    BackupExcludes ex = backupExcludes(cfg, c.src, "", {.junk = false});
    EXPECT_EQ(ex.srcIsHome, c.isHome) << c.src;
    EXPECT_EQ(ex.patterns, c.isHome ? Strings{".ssh"} : Strings{}) << c.src;
  }
  // A relative source names the home folder from inside it.
  char* cwd = ::getcwd(nullptr, 0);
  ASSERT_EQ(::chdir((home / "sub").c_str()), 0);
  EXPECT_TRUE(backupExcludes(cfg, "..", "", {}).srcIsHome);
  EXPECT_EQ(::chdir(cwd), 0);
  std::free(cwd);

  ScopedEnv noHome{"HOME", nullptr};
  EXPECT_FALSE(backupExcludes(cfg, home.path(), "", {}).srcIsHome);
}

TEST_F(BackupExcludesTest, TheToolsCachesOfTheHomeFolder) {
  home.dir("go/pkg/mod");
  home.dir(".npm/_cacache");
  home.file(".m2/repository");  // not a folder: no cache
  BackupExcludes ex = backupExcludes(cfg, home.path(), "", {.junk = false, .topHidden = false});
  EXPECT_EQ(ex.caches, (Strings{".npm/_cacache", "go/pkg/mod"}));  // in the table's order
  // A folder that holds nothing but a cache goes with it, below the top: no empty folder is left
  // for it in the backup; a top folder stays, since its name would be left out everywhere.
  EXPECT_EQ(ex.patterns, (Strings{".npm/_cacache", "go/pkg"}));
  home.dir("go/pkg/sumdb");  // something of its own beside the cache: only the cache goes
  EXPECT_EQ(backupExcludes(cfg, home.path(), "", {.junk = false, .topHidden = false}).patterns,
            ex.caches);
  home.dir(".cargo/registry/cache");
  home.dir(".cargo/registry/src");  // two caches, all that the folder holds: one pattern for both
  ex = backupExcludes(cfg, home.path(), "", {.junk = false, .topHidden = false});
  EXPECT_EQ(ex.caches, (Strings{".npm/_cacache", ".cargo/registry/cache", ".cargo/registry/src",
                                "go/pkg/mod"}));
  EXPECT_EQ(ex.patterns, (Strings{".npm/_cacache", ".cargo/registry", "go/pkg/mod"}));

  EXPECT_TRUE(backupExcludes(cfg, home / "go", "", {.junk = false}).patterns.empty());
  ex = backupExcludes(cfg, home.path(), "", {.junk = false, .topHidden = false, .caches = false});
  EXPECT_TRUE(ex.patterns.empty());
  EXPECT_TRUE(ex.caches.empty());
}

TEST_F(BackupExcludesTest, TheSettingsPatternsAsTheWindowShowsThem) {
  EXPECT_EQ(patternLines(excludeText(Load())), *Load().BackupExcludes);
  cfg.BackupExcludes = Strings{"", "a", " b"};
  EXPECT_EQ(excludeText(cfg), "\na\n b");
  cfg.BackupExcludes.reset();
  EXPECT_EQ(excludeText(cfg), "");
}

}  // namespace
}  // namespace kelvo::config
