#include "ui/app/app.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDate>
#include <QFontInfo>
#include <QLabel>
#include <QLocale>
#include <QStyleOptionButton>
#include <QTabWidget>
#include <memory>

#include "ui/app/locale.h"
#include "ui/backup/backup_tab.h"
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

// The program's own start leaves the backup view until the window has been painted: until then
// its tab holds an empty page, and every way to the backup view finds it built.
TEST(AppTest, TheBackupViewWaitsForTheFirstPaintAndThenTakesItsTab) {
  test::UiHome home;
  config::Config cfg = config::Load();
  std::unique_ptr<MainWindow> built(newMainWindow(cfg));
  std::unique_ptr<MainWindow> win(newMainWindow(cfg, BackupView::AfterFirstPaint));
  auto* tabs = qobject_cast<QTabWidget*>(win->centralWidget());
  ASSERT_NE(tabs, nullptr);
  EXPECT_EQ(win->backupTab(), nullptr);
  ASSERT_EQ(tabs->count(), 2);
  EXPECT_EQ(tabs->tabText(1), "备份用户文件");
  win->show();
  ASSERT_TRUE(test::waitFor([&] { return win->backupTab() != nullptr; }));
  EXPECT_NE(win->autoBackup(), nullptr);
  ASSERT_EQ(tabs->count(), 2);
  EXPECT_EQ(tabs->widget(1), win->backupTab());
  EXPECT_EQ(tabs->tabText(1), "备份用户文件");
  EXPECT_EQ(tabs->currentIndex(), 0);
  ASSERT_TRUE(test::waitFor([&] { return win->backupTab()->watchingDrives(); }));
  // The window is as small as one built with its backup view can be, no smaller, and the view's
  // arrival does not resize it.
  EXPECT_EQ(win->minimumSizeHint(), built->minimumSizeHint());
  EXPECT_EQ(win->size(), QSize(1000, 700));
}

// A window that does not wait: the one kept on the backup tab (the view is in its first paint),
// a start in the tray (the remembered backup runs from there), and one built for a test.
TEST(AppTest, TheBackupViewIsBuiltAtOnceWhereItIsNeededBeforeAPaint) {
  test::UiHome home;
  config::Config cfg = config::Load();
  cfg.WindowTab = 1;
  std::unique_ptr<MainWindow> onBackupTab(newMainWindow(cfg, BackupView::AfterFirstPaint));
  ASSERT_NE(onBackupTab->backupTab(), nullptr);
  auto* tabs = qobject_cast<QTabWidget*>(onBackupTab->centralWidget());
  EXPECT_EQ(tabs->currentWidget(), onBackupTab->backupTab());

  cfg.WindowTab = 0;
  std::unique_ptr<MainWindow> inTray(newMainWindow(cfg, BackupView::AfterFirstPaint));
  inTray->startDesktop();
  ASSERT_NE(inTray->backupTab(), nullptr);
  EXPECT_TRUE(inTray->backupTab()->watchingDrives());
  EXPECT_EQ(qobject_cast<QTabWidget*>(inTray->centralWidget())->widget(1), inTray->backupTab());

  std::unique_ptr<MainWindow> forTest(newMainWindow(cfg));
  EXPECT_NE(forTest->backupTab(), nullptr);
  EXPECT_NE(forTest->autoBackup(), nullptr);
}

// The session may end, or the window be closed, before the backup view is there.
TEST(AppTest, AWindowWithoutItsBackupViewYetClosesAndEnds) {
  test::UiHome home;
  config::Config cfg = config::Load();
  std::unique_ptr<MainWindow> win(newMainWindow(cfg, BackupView::AfterFirstPaint));
  win->resize(900, 650);
  win->endSession();
  EXPECT_TRUE(win->quitting());
  EXPECT_EQ(config::Load().WindowWidth, 900);
  EXPECT_EQ(config::Load().WindowTab, 0);

  std::unique_ptr<MainWindow> other(newMainWindow(cfg, BackupView::AfterFirstPaint));
  EXPECT_TRUE(other->close());
  EXPECT_EQ(other->backupTab(), nullptr);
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

// An unticked box can be seen on a dark palette as on a light one: the edge of its box stands out
// from the window around it.
TEST(AppTest, AnUntickedBoxCanBeSeenOnALightOrADarkPalette) {
  struct Theme {
    const char* name;
    QColor window, base, text;
  } themes[] = {{"light", QColor(239, 239, 239), Qt::white, Qt::black},
                {"dark", QColor(53, 53, 53), QColor(35, 35, 35), QColor(230, 230, 230)}};
  for (const Theme& t : themes) {
    QPalette colours;
    colours.setColor(QPalette::Window, t.window);
    colours.setColor(QPalette::Button, t.window);
    colours.setColor(QPalette::Base, t.base);
    colours.setColor(QPalette::WindowText, t.text);
    colours.setColor(QPalette::Text, t.text);
    QCheckBox box("选项");
    box.setPalette(colours);
    box.resize(box.sizeHint());
    const QImage shot = box.grab().toImage();
    QStyleOptionButton option;
    option.initFrom(&box);
    const QRect r = box.style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, &box);
    int most = 0;  // the most the box's left edge differs from the window
    for (int y = r.top(); y <= r.bottom(); ++y) {
      for (int x = r.left(); x <= r.left() + 1; ++x) {
        most = std::max(most, std::abs(qGray(shot.pixel(x, y)) - qGray(t.window.rgb())));
      }
    }
    EXPECT_GE(most, 48) << t.name;
  }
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
