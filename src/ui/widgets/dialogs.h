#pragma once

#include <QString>
#include <QWidget>
#include <deque>
#include <functional>
#include <vector>

// Dialogs as a thin layer that never blocks the caller: each opens window-modal and answers
// through a callback. Tests pre-answer them and read what was shown.
namespace kelvo::ui::dialogs {

// Folder picker opening at `start`; `onPicked` runs only when the user confirms a folder.
void pickFolder(QWidget* parent, const QString& start,
                std::function<void(const QString&)> onPicked);
// "确定"/"取消" question; `onYes` runs only on confirmation, `onNo` otherwise.
void confirm(QWidget* parent, const QString& title, const QString& text,
             std::function<void()> onYes, std::function<void()> onNo = {});
void info(QWidget* parent, const QString& title, const QString& text);
void warning(QWidget* parent, const QString& title, const QString& text);
void error(QWidget* parent, const QString& title, const QString& text);
// An "info" or "warning" dialog with a button `action` beside "确定"; `onAction` runs only when
// that button is pressed.
void withAction(QWidget* parent, const QString& kind, const QString& title, const QString& text,
                const QString& action, std::function<void()> onAction);

// Test hooks: while enabled, nothing is shown; answers come from the queues (a missing answer is a
// dismissal) and every dialog is recorded.
struct Shown {
  QString kind;  // "info", "warning", "error", "confirm"
  QString title;
  QString text;
  QString action = {};  // the extra button of withAction; a test presses it with a `confirms` yes
};
struct TestHooks {
  bool enabled = false;
  std::deque<QString> folders;
  std::vector<QString> pickerStarts;  // where each folder picker opened
  std::deque<bool> confirms;
  std::vector<Shown> shown;
};
TestHooks& testHooks();

}  // namespace kelvo::ui::dialogs
