// One backup definition: kelvo-cli mirror of a home folder leaves out exactly what the window's
// backup of it leaves out, settings and check boxes as they come.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "cli/run.h"
#include "ui/backup/backup_tab.h"
#include "ui/ui_support.h"

namespace kelvo::test {
namespace {

// The mirror's entries; the backup's history beside them is no part of what was left out.
std::set<std::string> treeOf(const std::string& root) {
  std::set<std::string> rels;
  for (auto it = std::filesystem::recursive_directory_iterator(root);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    std::string rel = std::filesystem::relative(it->path(), root).string();
    if (rel == ".kelvo-history") {
      it.disable_recursion_pending();
      continue;
    }
    rels.insert(rel);
  }
  return rels;
}

TEST(SameAsWindowTest, TheCliLeavesOutWhatTheWindowLeavesOut) {
  UiHome ui;
  const TempDir& home = ui.home;
  home.file(".config/kelvo/config.json",
            R"({"custom_rules": [{"name": "obj", "kind": 0}, {"name": "gen", "kind": 0,)"
            R"( "markers": ["Makefile"]}], "backup_excludes": ["*.log", " Music/cache "]})");
  for (const char* f :
       {"notes.txt", ".profile", ".ssh/id", ".cache/c", ".npm/n", "app/.ssh/k", "app/src/main.c",
        "app/node_modules/m", "app/obj/o.o", "app/gen/g", "app/Makefile", "app/build.log",
        "photos/gen/p",
        "Music/cache/x", "Music/song", "Library/l", ".local/share/Trash/files/t",
        "w/__pycache__/p.pyc", ".DS_Store", "a[1]/x"}) {
    home.file(f, "x");
  }
  TempDir byWindow, byCli;

  config::Config cfg = config::Load();
  std::unique_ptr<ui::BackupTab> tab(ui::newBackupTab(nullptr, cfg));
  tab->setCustomDst(byWindow / "out");
  tab->startButton()->click();
  ASSERT_TRUE(waitFor([&] { return !tab->running(); }));

  CliRun r = runCli({"mirror", home.path(), byCli / "out"}, {"HOME=" + home.path()});
  ASSERT_EQ(r.status, 0) << r.err;

  std::set<std::string> window = treeOf(byWindow / "out"), cli = treeOf(byCli / "out");
  EXPECT_EQ(cli, window);
  EXPECT_TRUE(window.contains("app/src/main.c"));
  // A rule with markers leaves a folder out only where its marker stands beside it.
  EXPECT_FALSE(window.contains("app/gen"));
  EXPECT_TRUE(window.contains("photos/gen/p"));
  EXPECT_FALSE(window.contains("app/obj"));
  EXPECT_FALSE(window.contains("Music/cache"));
  EXPECT_FALSE(window.contains(".ssh"));
}

}  // namespace
}  // namespace kelvo::test
