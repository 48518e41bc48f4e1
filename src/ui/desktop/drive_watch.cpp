/*
 * Chooses once, at construction, between waiting on the watch's descriptor and polling with a
 * timer; both end in changed().
 */
#include "ui/desktop/drive_watch.h"

namespace kelvo::ui::desktop {

namespace {

std::set<std::string> driveKeys() {
  std::set<std::string> keys;
  // Path and UUID together, so another drive mounted at the same path between two polls still
  // counts as a change.
  for (const drives::Drive& d : drives::List()) keys.insert(d.Path + '\n' + d.UUID);
  return keys;
}

}  // namespace

DriveWatch::DriveWatch(QObject* parent) : QObject(parent) {
  if (watch_.fd() >= 0) {
    notifier_ = new QSocketNotifier(watch_.fd(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
      if (watch_.drain()) emit changed();
    });
    return;
  }
  seen_ = driveKeys();
  connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
  timer_.start(2000);
}

void DriveWatch::poll() {
  std::set<std::string> now = driveKeys();
  if (now == seen_) return;
  seen_ = std::move(now);
  emit changed();
}

}  // namespace kelvo::ui::desktop
