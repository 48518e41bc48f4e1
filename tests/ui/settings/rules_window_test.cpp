/*
 * Checks the settings window for junk rules by filling in its fields and clicking its buttons,
 * then comparing three places: the shared config in memory, the settings read back from disk, and
 * the rows on screen. The fixture loads the config from a fresh home folder, and windows opened on
 * it work on that same object, so a change made in one shows in the config the others use.
 * Messages the window raises are read from the recorded dialog list. The last test goes further
 * and runs a scan with a newly added rule.
 */
#include "ui/settings/rules_window.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "ui/clean/clean_tab.h"
#include "ui/ui_support.h"

namespace kelvo::ui {
namespace {

using junk::Rule;

// Drives one settings window through its widgets.
struct Window {
  // Owns the window: it is created without a parent, so no other widget deletes it.
  std::unique_ptr<QWidget> w;
  explicit Window(config::Config& cfg) : w(showSettings(nullptr, cfg)) {}

  // The two text fields are told apart only by their order among the window's children, so a line
  // edit added before them, or an editable combo box, would shift these indexes.
  QLineEdit* name() { return w->findChildren<QLineEdit*>().at(0); }
  QLineEdit* markers() { return w->findChildren<QLineEdit*>().at(1); }
  QComboBox* kind() { return w->findChild<QComboBox*>(); }
  QListWidget* list() { return w->findChild<QListWidget*>(); }
  QPushButton* button(const QString& text) {
    for (QPushButton* b : w->findChildren<QPushButton*>()) {
      if (b->text() == text) return b;
    }
    return nullptr;
  }
  void add(const QString& n, const QString& k = "目录", const QString& m = "") {
    name()->setText(n);
    kind()->setCurrentText(k);
    markers()->setText(m);
    button("添加规则")->click();
  }
  QStringList row(int i) {
    QStringList texts;
    for (QLabel* l : list()->itemWidget(list()->item(i))->findChildren<QLabel*>())
      texts << l->text();
    return texts;
  }
  // Clicks the row's own button, then runs the events that click posted, so the list is up to date
  // before a test reads it.
  void remove(int i) {
    list()->itemWidget(list()->item(i))->findChild<QPushButton*>()->click();
    QCoreApplication::processEvents();
  }
};

class SettingsTest : public ::testing::Test {
 protected:
  // Must stay above cfg: members are built in order, and Load has to see the temporary home.
  test::UiHome home;
  config::Config cfg = config::Load();
};

TEST_F(SettingsTest, LayoutAndBuiltinRules) {
  Window win(cfg);
  EXPECT_EQ(win.w->windowTitle(), "设置 — 清理规则");
  EXPECT_EQ(win.w->size(), QSize(640, 520));
  EXPECT_EQ(win.kind()->currentText(), "目录");
  bool found = false;
  for (QLabel* l : win.w->findChildren<QLabel*>()) {
    // The closing newline pins the end of the marker list, so an extra marker after setup.py would
    // fail.
    if (l->text().contains("dist（需 package.json / pyproject.toml / setup.py）\n")) found = true;
  }
  EXPECT_TRUE(found);
  QPushButton* help = win.button("?");
  EXPECT_FALSE(help->toolTip().isEmpty());
  EXPECT_FALSE(help->accessibleName().isEmpty());
  help->click();
  ASSERT_FALSE(test::UiHome::shown().empty());
  EXPECT_EQ(test::UiHome::shown().back().title, "标记文件");
  // Markers stand beside the junk, in its parent folder, not inside it.
  EXPECT_TRUE(test::UiHome::shown().back().text.contains("旁边（同一个上级目录中）"));
  EXPECT_FALSE(test::UiHome::shown().back().text.contains("目录内"));
  for (QLabel* l : win.w->findChildren<QLabel*>()) {
    if (l->text() == "标记文件") {
      EXPECT_EQ(l->buddy(), win.markers());
    }
    if (l->text() == "名称") {
      EXPECT_EQ(l->buddy(), win.name());
    }
  }
}

TEST_F(SettingsTest, AddingRulesSavesAtOnce) {
  Window win(cfg);
  win.add("   ");
  ASSERT_EQ(test::UiHome::shown().size(), 1u);
  EXPECT_EQ(test::UiHome::shown()[0].text, "请输入目录或文件名称。");
  // A path can never match a name: refused, with why.
  win.add("a/b");
  ASSERT_EQ(test::UiHome::shown().size(), 2u);
  EXPECT_TRUE(test::UiHome::shown()[1].text.startsWith("名称不能包含“/”"))
      << test::UiHome::shown()[1].text;
  EXPECT_EQ(win.name()->text(), "a/b");  // kept, to be corrected
  // Unset and empty both count as having no custom rules.
  EXPECT_FALSE(cfg.CustomRules && !cfg.CustomRules->empty());

  // Markers split at the ASCII comma, are trimmed, and blanks dropped: "  a.json ,, b.json " gives
  // a.json and b.json. The full-width comma below does not split, so "a，b" stays one marker.
  win.add(" obj ", "目录", "  a.json ,, b.json ");
  win.add("build", "文件");
  win.add("x", "目录", "a，b");
  std::vector<Rule> want{{"obj", junk::KindDir, {"a.json", "b.json"}},
                         {"build", junk::KindFile, {}},
                         {"x", junk::KindDir, {"a，b"}}};
  EXPECT_EQ(cfg.CustomRules, want);
  // Loading afresh proves the rules reached the disk, not just cfg.
  EXPECT_EQ(config::Load().CustomRules, want);
  EXPECT_EQ(win.row(0), (QStringList{"obj", "目录", "a.json, b.json"}));
  EXPECT_EQ(win.row(1), (QStringList{"build", "文件", ""}));
  EXPECT_EQ(win.name()->text(), "");
  EXPECT_EQ(win.kind()->currentText(), "目录");
}

TEST_F(SettingsTest, AFailedSaveIsReportedAndTheRuleKeptForTheRun) {
  // A plain file in the folder's place makes the save fail; cfg was loaded before this.
  home.home.file(".config/kelvo", "a file where the settings folder belongs");
  Window win(cfg);
  win.add("obj");
  ASSERT_FALSE(test::UiHome::shown().empty());
  EXPECT_EQ(test::UiHome::shown().back().kind, "error");
  EXPECT_EQ(test::UiHome::shown().back().title, "保存设置失败");
  EXPECT_TRUE(test::UiHome::shown().back().text.contains(".config/kelvo"));
  EXPECT_EQ(cfg.CustomRules->size(), 1u);
}

TEST_F(SettingsTest, DeletingTheMiddleRule) {
  Window win(cfg);
  for (const char* n : {"one", "two", "three"}) win.add(n);
  win.remove(1);
  std::vector<Rule> want{{"one", junk::KindDir, {}}, {"three", junk::KindDir, {}}};
  EXPECT_EQ(cfg.CustomRules, want);
  EXPECT_EQ(config::Load().CustomRules, want);
  ASSERT_EQ(win.list()->count(), 2);
  EXPECT_EQ(win.row(1).at(0), "three");
}

TEST_F(SettingsTest, AnOutOfDateWindowNeverRemovesAnotherRule) {
  Window a(cfg);
  for (const char* n : {"one", "two", "three"}) a.add(n);
  Window stale(cfg);  // lists one, two, three
  a.remove(0);        // the shared list is now: two, three
  stale.remove(2);    // its row shows "three", no longer at index 2: that rule still goes
  EXPECT_EQ(cfg.CustomRules, (std::vector<Rule>{{"two", junk::KindDir, {}}}));
  Window older(cfg);  // lists two
  a.remove(0);
  older.remove(0);  // "two" is gone: nothing happens, and nothing fails
  // Holds only for a list that is set but empty; an unset one would not compare equal.
  EXPECT_EQ(cfg.CustomRules, std::vector<Rule>{});
  EXPECT_EQ(older.list()->count(), 0);
}

TEST_F(SettingsTest, TheNextScanUsesANewRule) {
  test::TempDir tree;
  tree.file("p/generated/x", "1");
  // Built before the rule exists, so the scan must pick up the config as it is when it starts.
  std::unique_ptr<CleanTab> tab(newCleanTab(nullptr, cfg));
  tab->setRoot(tree.path());
  Window win(cfg);
  win.add("generated");
  tab->scan();
  ASSERT_TRUE(test::waitFor([&] { return !tab->busy(); }));
  ASSERT_EQ(tab->results().size(), 1u);
  EXPECT_EQ(tab->results()[0].Rule, "generated");
}

}  // namespace
}  // namespace kelvo::ui
