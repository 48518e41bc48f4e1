/*
 * A filter on the application sees key presses before their widgets do and turns Enter or Return
 * into a click.
 */
#include "ui/app/keys.h"

#include <QAbstractButton>
#include <QKeyEvent>

namespace kelvo::ui {

namespace {

class KeyConventions : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
    auto* button = qobject_cast<QAbstractButton*>(watched);
    // Other widgets, such as text fields, get their Enter unchanged.
    if (!button || !button->isEnabled() || !button->hasFocus()) return false;
    button->click();
    // Swallows the key, so that no dialog's default button answers it too.
    return true;
  }
};

}  // namespace

void installKeyConventions(QApplication& app) {
  // The application owns the filter and deletes it.
  app.installEventFilter(new KeyConventions(&app));
}

}  // namespace kelvo::ui
