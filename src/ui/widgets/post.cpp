#include "ui/widgets/post.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <mutex>

namespace kelvo::ui {

namespace {

// Qt's event queue hands the function over under locks of its own, which ThreadSanitizer cannot
// see in a Qt that was not built with it. This lock makes the hand-off visible to it: the function
// is queued while it is held, and taken again before the function is read on the UI thread.
std::mutex g_handOff;

}  // namespace

void post(QObject* receiver, std::function<void()> fn) {
  std::lock_guard queued(g_handOff);
  QMetaObject::invokeMethod(
      receiver,
      [fn = std::move(fn)] {
        { std::lock_guard seen(g_handOff); }
        fn();
      },
      Qt::QueuedConnection);
}

void post(std::function<void()> fn) {
  post(QCoreApplication::instance(), std::move(fn));
}

}  // namespace kelvo::ui
