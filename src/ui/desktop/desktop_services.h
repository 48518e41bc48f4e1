// desktop/: the desktop's services around a backup, each optional: notifications, ejecting a
// drive, the sleep lock (desktop_services_*), notifications with buttons (action_notice*), the
// power supply (power_*), the tray icon (tray.*) and the watch that tells when drives come or go
// (drive_watch.*). All in kelvo::ui::desktop.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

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
// powers the drive off where allowed; ejected() says the outcome on the UI thread.
class Ejector : public QObject {
  Q_OBJECT

 public:
  // Does nothing while another drive is being ejected.
  void eject(const drives::Drive& d);
  bool busy() const { return busy_; }

 signals:
  void ejected(const EjectResult& r);

 private:
  // On the UI thread, once the eject has ended.
  void done(const EjectResult& r);

  bool busy_ = false;
  Worker task_;
};

// A button of a notification: the key it answers with, and its label.
struct NoticeAction {
  QString key;
  QString label;
};

// A desktop notification with buttons (freedesktop Notifications with "actions"), shown again in
// place while it is up. Where no service shows notifications with buttons, it says so instead, so
// that the caller can ask in a window.
class ActionNotice : public QObject {
  Q_OBJECT

 public:
  explicit ActionNotice(QObject* parent = nullptr);
  ~ActionNotice() override;

  void show(const QString& title, const QString& body, const std::vector<NoticeAction>& actions,
            int timeoutMs);
  // Takes it off the screen, if it is up; its buttons answer no more.
  void close();

  struct Platform;

 signals:
  // The user pressed the button `key` of the notice that is up, on the UI thread.
  void chosen(const QString& key);
  // No service shows notifications with buttons: the notice with `title` and `body` was not shown.
  void unavailable(const QString& title, const QString& body);

 private:
  std::unique_ptr<Platform> platform_;
};

// While enabled, notices are recorded instead of shown and a test presses their buttons.
struct NoticeTestHooks {
  bool enabled = false;
  bool available = true;  // false: as if no service showed notifications with buttons
  struct Shown {
    QString title, body;
    QStringList actions;  // the buttons' labels
  };
  std::vector<Shown> shown;
  bool up = false;  // the last one shown has not been closed
  std::function<void(const QString&)> chosen;
  // Presses the button `key` of the notice that is up.
  void press(const QString& key) {
    if (up && chosen) chosen(key);
  }
};
NoticeTestHooks& noticeTestHooks();

// The power supply as UPower sees it: whether it says anything, whether the machine runs on its
// battery, and the battery's charge in percent.
struct Power {
  bool known = false;
  bool onBattery = false;
  double percent = 100;
};
// Asks UPower (system bus); unknown where it does not answer.
Power power();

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
