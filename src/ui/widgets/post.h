#pragma once

#include <QObject>
#include <functional>

namespace kelvo::ui {

// Queues `fn` to run on the UI thread, first in, first out; never waits. Background tasks reach the
// screen only through this. Dropped when `receiver` is gone by the time it would run.
void post(QObject* receiver, std::function<void()> fn);
void post(std::function<void()> fn);

}  // namespace kelvo::ui
