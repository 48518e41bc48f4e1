#include "ui/app/app.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QFontInfo>
#include <QLabel>
#include <QLocale>
#include <QTabWidget>
#include <memory>

#include "ui/app/locale.h"
#include "ui/ui_support.h"
#include "version/version.h"

namespace kelvo::ui {
namespace {

TEST(AppTest, MainWindowTitleSizeAndTabs) {
  test::UiHome home;
  config::Config cfg = config::Load();
  std::unique_ptr<QMainWindow> win(newMainWindow(cfg));
  // "dev" unless the build was given a version (scripts/run gives the build time).
  EXPECT_EQ(win->windowTitle(), QString("Kelvo (%1)").arg(version::Version));
  EXPECT_EQ(win->size(), QSize(1000, 700));
  auto* tabs = qobject_cast<QTabWidget*>(win->centralWidget());
  ASSERT_NE(tabs, nullptr);
  ASSERT_EQ(tabs->count(), 2);
  EXPECT_EQ(tabs->tabText(0), "清理开发垃圾");
  EXPECT_EQ(tabs->tabText(1), "备份用户文件");
  EXPECT_EQ(tabs->currentIndex(), 0);
}

TEST(AppTest, TextIsDrawnWithTheEmbeddedFacesBoldIncluded) {
  QLabel plain("中文"), bold("中文"), italic("中文");
  QFont b = bold.font();
  b.setBold(true);
  bold.setFont(b);
  QFont i = italic.font();
  i.setItalic(true);
  italic.setFont(i);
  EXPECT_EQ(QFontInfo(plain.font()).family(), "Noto Sans CJK SC");
  EXPECT_EQ(QFontInfo(bold.font()).styleName(), "Bold");
  EXPECT_EQ(QFontInfo(italic.font()).family(), "Noto Sans CJK SC");
  EXPECT_NE(QFontInfo(italic.font()).styleName(), "Bold");
}

TEST(AppTest, TheLocaleIsChineseWhateverTheSessionSays) {
  test::ScopedEnv all("LC_ALL", "en_US.UTF-8");
  test::ScopedEnv ctype("LC_CTYPE", nullptr);
  test::ScopedEnv time("LC_TIME", "en_US.UTF-8");
  test::ScopedEnv numeric("LC_NUMERIC", nullptr);
  test::ScopedEnv messages("LC_MESSAGES", nullptr);
  QLocale before;
  useChineseLocale();
  EXPECT_EQ(qgetenv("LC_ALL"), "");
  EXPECT_EQ(qgetenv("LC_CTYPE"), "en_US.UTF-8");  // text handling stays the session's
  EXPECT_EQ(qgetenv("LC_TIME"), "zh_CN.UTF-8");
  EXPECT_EQ(qgetenv("LC_NUMERIC"), "zh_CN.UTF-8");
  EXPECT_EQ(QLocale().language(), QLocale::Chinese);
  EXPECT_EQ(QLocale().toString(QDate(2026, 12, 16), "MMM"), "12月");
  QLocale::setDefault(before);
}

}  // namespace
}  // namespace kelvo::ui
