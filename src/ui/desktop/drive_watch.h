#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <functional>
#include <set>
#include <string>

#include "drives/drives.h"

namespace kelvo::ui::desktop {

// Calls `changed` on the UI thread when drives come or go: on the mount watch's signal where the
// platform gives one, else when a look every two seconds finds other drives than the last.
class DriveWatch : public QObject {
 public:
  DriveWatch(QObject* parent, std::function<void()> changed);

 private:
  void poll();

  drives::MountWatch watch_;
  std::function<void()> changed_;
  QSocketNotifier* notifier_ = nullptr;
  QTimer timer_;
  std::set<std::string> seen_;
};

}  // namespace kelvo::ui::desktop
