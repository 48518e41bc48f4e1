/*
 * Queues a function on the event loop of the receiver's thread, so the caller returns before it
 * runs.
 */
#include "ui/post.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace kelvo::ui {

void post(QObject* receiver, std::function<void()> fn) {
  QMetaObject::invokeMethod(receiver, std::move(fn), Qt::QueuedConnection);
}

void post(std::function<void()> fn) {
  post(QCoreApplication::instance(), std::move(fn));
}

}  // namespace kelvo::ui
