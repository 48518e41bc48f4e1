#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <set>
#include <string>

#include "drives/drives.h"

namespace kelvo::ui::desktop {

// Says on the UI thread when drives come or go: on the mount watch's signal where the platform
// gives one, else when a look every two seconds finds other drives than the last.
class DriveWatch : public QObject {
  Q_OBJECT

 public:
  explicit DriveWatch(QObject* parent);

 signals:
  void changed();

 private:
  void poll();

  drives::MountWatch watch_;
  QSocketNotifier* notifier_ = nullptr;
  QTimer timer_;
  std::set<std::string> seen_;
};

}  // namespace kelvo::ui::desktop
