// desktop/: the desktop's services around a backup, each optional: notifications, ejecting a
// drive, the sleep lock (desktop_services_*), the tray icon (tray.*), starting at login
// (autostart.*) and the watch that tells when drives come or go (drive_watch.*).
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "drives/drives.h"
#include "ui/widgets/worker.h"

// What the desktop offers around a backup: notifications, ejecting a drive, keeping the session
// awake. Over D-Bus on Linux (freedesktop Notifications, udisks2, logind); each is optional, and
// its absence is said, never fatal.
namespace kelvo::ui::desktop {

// Shows a desktop notification; `fallback` runs when no notification service takes it.
void notify(const QString& title, const QString& body, std::function<void()> fallback = {});

struct EjectResult {
  bool ok = false;
  QString message;  // "可以安全地拔出 NAME", or why not
};

// The reason shown when udisks2 answers a request about the drive `name` with the D-Bus error
// `errorName` (and its text `detail`).
QString ejectFailure(const QString& errorName, const QString& detail, const QString& name);

// Ejects drives one at a time, off the UI thread: flushes the file system, unmounts it and
// powers the drive off where allowed; `done` gets the outcome on the UI thread.
class Ejector {
 public:
  void eject(const drives::Drive& d, std::function<void(const EjectResult&)> done);
  bool busy() const { return *busy_; }

 private:
  std::shared_ptr<bool> busy_ = std::make_shared<bool>(false);
  Worker task_;
};

// Keeps the session from sleeping while held (logind's Inhibit); does nothing where logind is
// not there.
class SleepInhibitor : public QObject {
 public:
  void hold(const QString& why);
  void release();
  bool held() const { return fd_ >= 0; }

 private:
  bool wanted_ = false;
  int fd_ = -1;
};

}  // namespace kelvo::ui::desktop
