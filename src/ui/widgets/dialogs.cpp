/*
 * Shows folder pickers, questions and notices without waiting for them, and passes answers to
 * callbacks. Each public dialog function ends up checking the shared TestHooks first: when
 * enabled, the request is recorded, a queued answer is used where one is needed, and the callback
 * runs before the function returns. Otherwise a dialog is created on the heap, opened, and deletes
 * itself once closed.
 */
#include "ui/widgets/dialogs.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace kelvo::ui::dialogs {

TestHooks& testHooks() {
  static TestHooks hooks;
  return hooks;
}

namespace {

QMessageBox* box(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                 const QString& text) {
  // Starts with no buttons: the caller adds its own before open() and keeps the pointer it later
  // compares with clickedButton().
  auto* b = new QMessageBox(icon, title, text, QMessageBox::NoButton, parent);
  b->setAttribute(Qt::WA_DeleteOnClose);
  b->setWindowModality(Qt::WindowModal);
  return b;
}

void notify(QWidget* parent, QMessageBox::Icon icon, const char* kind, const QString& title,
            const QString& text) {
  if (testHooks().enabled) {
    testHooks().shown.push_back({kind, title, text});
    return;
  }
  QMessageBox* b = box(parent, icon, title, text);
  b->addButton("确定", QMessageBox::AcceptRole);
  b->open();
}

}  // namespace

void pickFolder(QWidget* parent, const QString& start,
                std::function<void(const QString&)> onPicked) {
  if (testHooks().enabled) {
    testHooks().pickerStarts.push_back(start);
    // An empty queue acts as a cancelled picker, and so does a queued empty string, which lets a
    // test cancel one picker and answer the next.
    if (testHooks().folders.empty()) return;
    QString folder = testHooks().folders.front();
    // Removed before the callback runs, because the callback may open another picker, which must
    // find the next answer.
    testHooks().folders.pop_front();
    if (!folder.isEmpty()) onPicked(folder);
    return;
  }
  auto* d = new QFileDialog(parent, QString(), start);
  d->setAttribute(Qt::WA_DeleteOnClose);
  d->setFileMode(QFileDialog::Directory);
  d->setOption(QFileDialog::ShowDirsOnly);
  QObject::connect(d, &QFileDialog::fileSelected, d, [onPicked](const QString& f) {
    if (!f.isEmpty()) onPicked(f);
  });
  d->open();
}

void confirm(QWidget* parent, const QString& title, const QString& text,
             std::function<void()> onYes, std::function<void()> onNo) {
  if (testHooks().enabled) {
    testHooks().shown.push_back({"confirm", title, text});
    bool yes = !testHooks().confirms.empty() && testHooks().confirms.front();
    // Taken off before either callback, so that a question opened from within one gets its own
    // answer. withAction() draws from the same queue, so answers must be queued in the order the
    // dialogs appear.
    if (!testHooks().confirms.empty()) testHooks().confirms.pop_front();
    if (yes)
      onYes();
    else if (onNo)
      onNo();
    return;
  }
  QMessageBox* b = box(parent, QMessageBox::Question, title, text);
  QPushButton* yes = b->addButton("确定", QMessageBox::AcceptRole);
  // Cancel is the default button, so pressing Enter straight away does not confirm.
  b->setDefaultButton(b->addButton("取消", QMessageBox::RejectRole));
  // finished comes however the box is closed, so Escape lands here too and counts as a no.
  QObject::connect(b, &QMessageBox::finished, b, [b, yes, onYes, onNo](int) {
    if (b->clickedButton() == yes)
      onYes();
    else if (onNo)
      onNo();
  });
  b->open();
}

void info(QWidget* parent, const QString& title, const QString& text) {
  notify(parent, QMessageBox::Information, "info", title, text);
}

void warning(QWidget* parent, const QString& title, const QString& text) {
  notify(parent, QMessageBox::Warning, "warning", title, text);
}

void error(QWidget* parent, const QString& title, const QString& text) {
  notify(parent, QMessageBox::Critical, "error", title, text);
}

void withAction(QWidget* parent, const QString& kind, const QString& title, const QString& text,
                const QString& action, std::function<void()> onAction) {
  if (testHooks().enabled) {
    testHooks().shown.push_back({kind, title, text, action});
    bool pressed = !testHooks().confirms.empty() && testHooks().confirms.front();
    if (!testHooks().confirms.empty()) testHooks().confirms.pop_front();
    if (pressed) onAction();
    return;
  }
  // Any kind other than "warning" gets the information icon.
  QMessageBox* b =
      box(parent, kind == "warning" ? QMessageBox::Warning : QMessageBox::Information, title, text);
  b->setDefaultButton(b->addButton("确定", QMessageBox::AcceptRole));
  QPushButton* act = b->addButton(action, QMessageBox::ActionRole);
  QObject::connect(b, &QMessageBox::finished, b, [b, act, onAction](int) {
    if (b->clickedButton() == act) onAction();
  });
  b->open();
}

}  // namespace kelvo::ui::dialogs
