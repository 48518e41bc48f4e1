// The window in daily use: closing it while work runs, the keyboard, outcomes and drive choice.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>

#include "base/fs.h"
#include "ui/app/app.h"
#include "ui/app/locale.h"
#include "ui/app/termination.h"
#include "ui/backup/auto_backup.h"
#include "ui/backup/backup_tab.h"
#include "ui/clean/clean_tab.h"
#include "ui/settings/auto_backup_options.h"
#include "ui/settings/rules_window.h"
#include "ui/ui_support.h"
#include "ui/widgets/elided_label.h"

namespace kelvo::ui {
namespace {

using test::exists;
using test::readFile;
using test::waitFor;

class WindowTest : public ::testing::Test {
 protected:
  test::UiHome home;
  test::TempDir src, dst;
  config::Config cfg = config::Load();
  std::unique_ptr<MainWindow> win{newMainWindow(cfg)};

  void SetUp() override {
    win->backupTab()->setCustomDst(dst / "out");
    win->backupTab()->srcEntry()->setText(QString::fromStdString(src.path()));
    win->show();
  }
  bool closedWhenIdle() {
    return waitFor([&] { return !win->isVisible(); });
  }
};

// The mount watch and the icon ask the desktop: they wait for the window to be on screen.
TEST_F(WindowTest, TheDesktopServicesStartOnceTheWindowIsPainted) {
  auto fresh = std::unique_ptr<MainWindow>(newMainWindow(cfg));
  EXPECT_FALSE(fresh->backupTab()->watchingDrives());
  EXPECT_TRUE(fresh->windowIcon().isNull());
  fresh->show();
  ASSERT_TRUE(waitFor([&] { return fresh->backupTab()->watchingDrives(); }));
  EXPECT_FALSE(fresh->windowIcon().isNull());
}

TEST_F(WindowTest, ClosingDuringABackupAsksThenStopsAndKeepsThePreviousCopies) {
  for (const char* name : {"a.bin", "b.bin", "c.bin"}) src.file(name, std::string(8 << 20, 'o'));
  win->backupTab()->startButton()->click();
  ASSERT_TRUE(waitFor([&] { return !win->backupTab()->running(); }));
  for (const char* name : {"a.bin", "b.bin", "c.bin"}) src.file(name, std::string(12 << 20, 'n'));

  test::UiHome::shown().clear();
  win->backupTab()->startButton()->click();
  ASSERT_TRUE(win->backupTab()->running());
  ui::dialogs::testHooks().confirms = {false};
  win->close();
  ASSERT_FALSE(test::UiHome::shown().empty());
  EXPECT_EQ(test::UiHome::shown().back().text, "备份正在进行，确定要退出吗？");
  EXPECT_TRUE(win->isVisible());  // declined: the run goes on

  ui::dialogs::testHooks().confirms = {true};
  win->close();
  if (win->backupTab()->running()) {
    ASSERT_TRUE(closedWhenIdle());
  }
  EXPECT_FALSE(win->backupTab()->running());
  // Each copy is whole: the old one where the copy was stopped, the new one where it ended.
  for (const char* name : {"a.bin", "b.bin", "c.bin"}) {
    size_t size = readFile(dst / (std::string("out/") + name)).size();
    EXPECT_TRUE(size == (8u << 20) || size == (12u << 20)) << name << " " << size;
  }
  for (const auto& e : std::filesystem::directory_iterator(dst / "out")) {
    EXPECT_FALSE(base::isTempName(e.path().filename().string())) << e.path();
  }
}

TEST_F(WindowTest, AYesAfterTheWorkHasEndedClosesAtOnce) {
  src.file("a", "1");
  win->backupTab()->startButton()->click();
  auto& hooks = ui::dialogs::testHooks();
  hooks.enabled = false;  // the question stays open while the run ends
  win->close();
  hooks.enabled = true;
  ASSERT_TRUE(waitFor([&] { return !win->backupTab()->running(); }));
  auto* question = win->findChild<QMessageBox*>();
  ASSERT_NE(question, nullptr);
  for (QAbstractButton* b : question->buttons()) {
    if (b->text() == "确定") b->click();
  }
  EXPECT_FALSE(win->isVisible());
}

TEST_F(WindowTest, ClosingDuringAMoveAsksAndAScanStopsWithoutAQuestion) {
  test::TempDir tree;
  for (int i = 0; i < 40; ++i) tree.file("p" + std::to_string(i) + "/node_modules/x", "1");
  CleanTab* clean = win->cleanTab();
  clean->setRoot(tree.path());
  clean->rescanButton()->click();
  ASSERT_TRUE(waitFor([&] { return !clean->busy(); }));
  clean->setAll(true);
  ui::dialogs::testHooks().confirms = {true, true};  // the move, then the question on closing
  test::UiHome::shown().clear();
  clean->cleanButton()->click();
  ASSERT_TRUE(clean->moving());
  win->close();
  EXPECT_EQ(test::UiHome::shown().back().text, "正在移到废纸篓，确定要退出吗？");
  ASSERT_TRUE(closedWhenIdle());
  EXPECT_FALSE(clean->moving());

  std::unique_ptr<MainWindow> other(newMainWindow(cfg));
  other->cleanTab()->setRoot(tree.path());
  other->show();
  other->cleanTab()->rescanButton()->click();
  ASSERT_TRUE(other->cleanTab()->busy());
  test::UiHome::shown().clear();
  other->close();
  EXPECT_TRUE(test::UiHome::shown().empty());
  ASSERT_TRUE(waitFor([&] { return !other->isVisible(); }));
}

TEST_F(WindowTest, ARunWithFailuresWarnsAndACompletedRunFillsTheBar) {
  src.file("ok", "fine");
  src.file("blocked", "file");
  std::filesystem::create_directories(dst / "out/blocked/inner");  // a folder stands there
  win->backupTab()->startButton()->click();
  ASSERT_TRUE(waitFor([&] { return !win->backupTab()->running(); }));
  EXPECT_EQ(test::UiHome::shown().back().kind, "warning");
  EXPECT_EQ(test::UiHome::shown().back().title, "备份完成，但有 1 项失败");
  EXPECT_EQ(win->backupTab()->bar()->value(), win->backupTab()->bar()->maximum());
  EXPECT_TRUE(win->backupTab()->logEntry()->toPlainText().contains(
      "目标位置是一个文件夹，只有开启删除选项时才会替换 1 项：\n    blocked"))
      << win->backupTab()->logEntry()->toPlainText();
}

std::vector<drives::Drive> drivesWithFree(uint64_t free) {
  return {{"Archive", "/media/u/Archive", 1 << 30, 4096},
          {"Backup", "/media/u/Backup", 1 << 30, free}};
}
uint64_t backupFree = 1 << 20;
std::vector<drives::Drive> changingDrives() {
  return drivesWithFree(backupFree);
}
std::vector<drives::Drive> archiveOnly() {
  return {{"Archive", "/media/u/Archive", 1 << 30, 4096}};
}

TEST_F(WindowTest, TheChosenDriveStaysChosenWhenItsFreeSpaceChanges) {
  BackupTab* b = win->backupTab();
  b->setDriveLister(changingDrives);
  b->refreshDrives();
  b->dstSelect()->setCurrentIndex(1);
  emit b->dstSelect()->textActivated(b->dstSelect()->currentText());
  ASSERT_EQ(b->dstPath(), "/media/u/Backup");
  backupFree = 3 << 20;
  b->refreshDrives();
  EXPECT_EQ(b->dstPath(), "/media/u/Backup");
  EXPECT_EQ(b->dstSelect()->currentText(), "Backup（剩余 3.0 MiB）");
  b->setDriveLister(archiveOnly);  // gone: the first drive is chosen
  b->refreshDrives();
  EXPECT_EQ(b->dstPath(), "/media/u/Archive");
}

TEST_F(WindowTest, KeyboardTabLeavesTheTableSpaceTicksEnterPressesEscapeCloses) {
  CleanTab* clean = win->cleanTab();
  EXPECT_FALSE(clean->table()->tabKeyNavigation());
  test::TempDir tree;
  tree.file("p/node_modules/x", "1");
  clean->setRoot(tree.path());
  clean->rescanButton()->click();
  ASSERT_TRUE(waitFor([&] { return !clean->busy(); }));
  QApplication::setActiveWindow(win.get());
  clean->table()->setFocus();
  clean->table()->setCurrentIndex(clean->model()->index(0, 1));
  QTest::keyClick(clean->table(), Qt::Key_Space);
  EXPECT_EQ(clean->selection().size(), 1u);
  EXPECT_TRUE(clean->cleanButton()->isEnabled());

  int clicks = 0;
  QObject::connect(clean->selectAllButton(), &QPushButton::clicked, [&] { ++clicks; });
  clean->selectAllButton()->setFocus();
  QTest::keyClick(clean->selectAllButton(), Qt::Key_Return);
  QTest::keyClick(clean->selectAllButton(), Qt::Key_Enter);
  EXPECT_EQ(clicks, 2);

  std::unique_ptr<QWidget> settings(showSettings(nullptr, cfg));
  settings->setAttribute(Qt::WA_DeleteOnClose, false);
  QApplication::setActiveWindow(settings.get());
  QTest::keyClick(settings.get(), Qt::Key_Escape);
  EXPECT_FALSE(settings->isVisible());
}

TEST_F(WindowTest, WithTheDeleteOptionWhatWouldGoIsConfirmedFirst) {
  BackupTab* b = win->backupTab();
  src.file("keep", "k");
  std::filesystem::create_directories(dst / "out/old");
  std::ofstream(dst / "out/old/a") << "12345";
  std::ofstream(dst / "out/gone.txt") << "1";
  b->deleteStale()->setChecked(true);
  b->keepHistory()->setChecked(false);  // without history, what goes is deleted
  auto run = [&](bool answer) {
    test::UiHome::shown().clear();
    ui::dialogs::testHooks().choices = {answer ? 0 : 2};  // "删除并备份" or "取消"
    b->startButton()->click();
    return waitFor([&] { return !b->running() && b->startButton()->isEnabled(); });
  };
  ASSERT_TRUE(run(false));
  ASSERT_FALSE(test::UiHome::shown().empty());
  const auto& question = test::UiHome::shown().front();
  EXPECT_EQ(question.kind, "choose");
  EXPECT_TRUE(question.text.startsWith("将删除目标中 2 个源目录已不存在的项目（共 6 B）："))
      << question.text.toStdString();
  EXPECT_TRUE(question.text.contains("\n  old/（文件夹，1 个文件，5 B）"));
  EXPECT_TRUE(exists(dst / "out/old/a"));
  EXPECT_FALSE(exists(dst / "out/keep"));  // declined: nothing started
  EXPECT_TRUE(b->logEntry()->toPlainText().contains("备份未开始：没有删除任何文件"));

  ASSERT_TRUE(run(true));
  EXPECT_FALSE(exists(dst / "out/old"));
  EXPECT_TRUE(exists(dst / "out/keep"));
  // The deletions are part of the outcome, in the log and the dialog.
  EXPECT_TRUE(b->logEntry()->toPlainText().contains("删除目标中 2 个源目录已不存在的项目"));
  EXPECT_TRUE(test::UiHome::shown().back().text.contains("删除目标中 2 个源目录已不存在的项目"));

  ASSERT_TRUE(run(false));  // nothing left to remove: no question, the run just goes
  for (const auto& shown : test::UiHome::shown()) EXPECT_NE(shown.kind, "confirm");
}

std::vector<drives::Drive> longNamedDrive() {
  return {{std::string(200, 'D'), "/media/u/" + std::string(200, 'D'), 1 << 30, 4096}};
}

TEST_F(WindowTest, LongTextsNeverWidenTheWindow) {
  const std::string longPath = "/" + std::string(300, 'p') + "/项目";
  win->cleanTab()->rootLabel()->setText(QString::fromStdString(longPath));
  win->backupTab()->setDriveLister(longNamedDrive);
  win->backupTab()->refreshDrives();
  win->backupTab()->dstLabel()->setText(QString::fromStdString("目标：" + longPath));
  win->backupTab()->log(QString::fromStdString(longPath));
  win->backupTab()->status({longPath, 1, 2, 3, 4, 5});
  for (int tab : {0, 1}) {
    static_cast<QTabWidget*>(win->centralWidget())->setCurrentIndex(tab);
    QApplication::processEvents();
    EXPECT_LE(win->minimumSizeHint().width(), 1000) << "tab " << tab;
    EXPECT_LE(win->width(), 1000) << "tab " << tab;
  }
  for (QWidget* b : std::initializer_list<QWidget*>{
           win->cleanTab()->rescanButton(), win->cleanTab()->cancelButton(),
           win->cleanTab()->settingsButton(), win->cleanTab()->cleanButton()}) {
    EXPECT_LE(b->mapTo(win.get(), QPoint(b->width(), 0)).x(), win->width()) << b->accessibleName();
  }
  // The whole path is a tool tip away.
  EXPECT_TRUE(win->cleanTab()->rootLabel()->shownText().contains("…"));
  EXPECT_EQ(win->cleanTab()->rootLabel()->toolTipText(), QString::fromStdString(longPath));
}

TEST(ElidedLabelTest, ShortOfRoomTheMiddleGivesWay) {
  ElidedLabel label("/home/someone/" + QString(200, 'x') + "/end\nline");
  label.resize(200, label.sizeHint().height());
  QString shown = label.shownText();
  EXPECT_TRUE(shown.startsWith("/home/")) << shown;
  EXPECT_TRUE(shown.endsWith("end⏎line")) << shown;
  EXPECT_TRUE(shown.contains("…")) << shown;
  EXPECT_EQ(label.toolTipText(), "/home/someone/" + QString(200, 'x') + "/end⏎line");
  EXPECT_LT(label.minimumSizeHint().width(), 200);
  label.resize(label.sizeHint());
  EXPECT_EQ(label.shownText(), "/home/someone/" + QString(200, 'x') + "/end⏎line");
  EXPECT_TRUE(label.toolTipText().isEmpty());
}

TEST(TranslationsTest, QtsOwnDialogsSpeakChinese) {
  ASSERT_TRUE(installTranslations(*qApp)) << "qt6-translations-l10n missing";
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), "取消");
  // The folder picker's type column, which Qt's translation leaves in English.
  EXPECT_EQ(
      QCoreApplication::translate("QAbstractFileIconProvider", "Folder", "All other platforms"),
      "文件夹");
}

// The session ends the program with SIGTERM: the window's size is kept and a run is stopped,
// rather than everything lost on the spot.
TEST_F(WindowTest, TheEndOfTheSessionKeepsTheWindowsSizeAndStopsARun) {
  win->resize(720, 640);
  for (const char* name : {"a.bin", "b.bin"}) src.file(name, std::string(16 << 20, 'o'));
  win->backupTab()->startButton()->click();
  ASSERT_TRUE(win->backupTab()->running());
  onTermination([w = win.get()] { w->endSession(); });
  ::raise(SIGTERM);
  ASSERT_TRUE(waitFor([&] { return config::Load().WindowWidth == 720; }));
  EXPECT_EQ(config::Load().WindowHeight, 640);
  EXPECT_TRUE(win->quitting());
  ASSERT_TRUE(waitFor([&] { return !win->backupTab()->running(); }));
}

// The settings are flushed to the disk when written, which a busy disk makes slow: the end of
// the session writes them once where the window changed, and not at all where it has not.
TEST_F(WindowTest, TheEndOfTheSessionWritesTheSettingsOnlyWhenTheWindowChanged) {
  auto fileId = [] {
    struct stat st {};
    return ::stat(config::Path().value().c_str(), &st) == 0 ? st.st_ino : 0;
  };
  win->resize(730, 650);
  win->endSession();
  ASSERT_EQ(config::Load().WindowWidth, 730);
  const ino_t written = fileId();  // each write puts a new file in place
  QTest::qWait(20);                // the close that the end of the session brings
  EXPECT_EQ(fileId(), written);
  win->endSession();
  QTest::qWait(20);
  EXPECT_EQ(fileId(), written);
}

// At the smallest size the window takes, nothing is drawn over anything else, and neither a long
// status nor the countdown moves a button: a click lands where it was aimed.
TEST_F(WindowTest, TheLayoutHoldsAtTheSmallestSizeAndDuringACountdown) {
  win->findChild<QTabWidget*>()->setCurrentWidget(win->backupTab());
  win->resize(win->minimumSizeHint());
  ASSERT_TRUE(waitFor([&] { return win->backupTab()->isVisible(); }));
  BackupTab* b = win->backupTab();
  auto at = [&](QWidget* w) { return QRect(w->mapTo(win.get(), QPoint(0, 0)), w->size()); };
  // What is drawn of a widget: a scrolled one is cut by its viewport.
  auto drawn = [&](QWidget* w) {
    return w->visibleRegion().boundingRect().translated(w->mapTo(win.get(), QPoint(0, 0)));
  };
  QList<QWidget*> form{b->srcEntry(),    b->dstSelect(),   b->dstLabel(),     b->optionsOwner(),
                       b->excludeJunk(), b->skipHidden(),  b->excludeEntry(), b->deleteStale(),
                       b->verifyHash(),  b->keepHistory(), b->logEntry(),     b->startButton(),
                       b->bar(),         b->fileLabel()};
  auto overlaps = [&] {
    QStringList found;
    for (int i = 0; i < form.size(); ++i) {
      for (int j = i + 1; j < form.size(); ++j) {
        bool shown = form[i]->isVisibleTo(win.get()) && form[j]->isVisibleTo(win.get());
        if (shown && drawn(form[i]).intersects(drawn(form[j]))) {
          found << form[i]->accessibleName() + form[i]->metaObject()->className() + " / " +
                       form[j]->accessibleName() + form[j]->metaObject()->className();
        }
      }
    }
    return found;
  };
  EXPECT_TRUE(overlaps().isEmpty()) << overlaps().join("\n");
  const QRect start = at(b->startButton()), bar = at(b->bar()), src = at(b->srcEntry());
  b->statLabel()->setText(QString(400, QChar(0x5B57)));  // far longer than the row
  b->fileLabel()->setText(QString(400, 'f'));
  win->autoBackup()->noticeLabel()->setText("已插入备份盘“Backup”，10 秒后开始自动备份。");
  win->autoBackup()->notice()->show();
  QTest::qWait(50);
  EXPECT_EQ(at(b->startButton()), start);
  EXPECT_EQ(at(b->bar()), bar);
  EXPECT_EQ(at(b->srcEntry()), src);
  EXPECT_EQ(b->statLabel()->height(), b->statLabel()->fontMetrics().height());
  EXPECT_FALSE(b->statLabel()->toolTipText().isEmpty());  // the whole text, where it is cut
}

// With the countdown shown at the smallest size, every option is whole on screen: none is cut by
// its area, and no scroll bar lies over one.
TEST_F(WindowTest, EveryOptionIsWholeAtTheSmallestSizeDuringACountdown) {
  win->findChild<QTabWidget*>()->setCurrentWidget(win->backupTab());
  win->autoBackup()->noticeLabel()->setText("已插入备份盘“Backup”，10 秒后开始自动备份。");
  win->autoBackup()->notice()->show();
  win->resize(win->minimumSizeHint());
  ASSERT_TRUE(waitFor([&] { return win->backupTab()->isVisible(); }));
  QTest::qWait(50);
  BackupTab* b = win->backupTab();
  AutoBackup* a = win->autoBackup();
  // Not cut by any of the widgets it lies in (a scroll area's viewport, say).
  auto whole = [&](QWidget* w) {
    QRect r = w->rect();
    for (QWidget* p = w; p != win.get(); p = p->parentWidget()) {
      r = r.translated(p->pos()) & p->parentWidget()->rect();
    }
    return r.size() == w->size();
  };
  for (QScrollArea* area : b->findChildren<QScrollArea*>()) {
    if (!area->isAncestorOf(b->skipHidden())) continue;
    EXPECT_FALSE(area->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(area->verticalScrollBar()->isVisible());
  }
  const AutoBackupOptions* o = a->options();
  for (QWidget* w : std::initializer_list<QWidget*>{
           b->optionsOwner(), b->excludeJunk(), b->skipHidden(), b->excludeEntry(),
           b->deleteStale(), b->verifyHash(), o->scheduleBox(), o->loginCheck(), o->remindCheck(),
           o->remindDays(), b->keepHistory()}) {
    EXPECT_TRUE(whole(w))
        << w->metaObject()->className() << " " << w->property("text").toString() << " "
        << w->accessibleName();
  }
  // The notice lies over the log alone.
  QRect notice(a->notice()->mapTo(win.get(), QPoint(0, 0)), a->notice()->size());
  QRect log(b->logEntry()->mapTo(win.get(), QPoint(0, 0)), b->logEntry()->size());
  EXPECT_TRUE(log.contains(notice)) << "notice " << notice.y() << "+" << notice.height()
                                    << " log " << log.y() << "+" << log.height();
}

// In the smallest window every column of the finds is in sight: a long path gives way, wrapping
// onto more lines of its row, and the size stays beside it.
TEST_F(WindowTest, EveryColumnOfTheFindsIsInSightAtTheSmallestSize) {
  win->resize(win->minimumSizeHint());
  CleanTab* c = win->cleanTab();
  ASSERT_TRUE(waitFor([&] { return c->table()->isVisible(); }));
  c->onScanDone({{"/" + std::string(200, 'x') + "/node_modules", "node_modules", 1 << 20, 3}}, {});
  QTest::qWait(50);
  QHeaderView* header = c->table()->horizontalHeader();
  const int inSight = c->table()->viewport()->width();
  for (int column = 0; column < header->count(); ++column) {
    EXPECT_GE(header->sectionViewportPosition(column), 0) << column;
    EXPECT_LE(header->sectionViewportPosition(column) + header->sectionSize(column), inSight)
        << column;
  }
  EXPECT_FALSE(c->table()->horizontalScrollBar()->isVisible());
  const QHeaderView* rows = c->table()->verticalHeader();
  EXPECT_GT(rows->sectionSize(0), 3 * rows->defaultSectionSize());  // the path, whole
}

}  // namespace
}  // namespace kelvo::ui
