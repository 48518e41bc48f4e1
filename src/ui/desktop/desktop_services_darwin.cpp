// macOS: notifications come through the tray's balloon, ejecting is the system's own diskutil,
// and App Nap is kept away while a backup runs.
#include <QPointer>
#include <QProcess>

#include "ui/desktop/desktop_services.h"
#include "ui/widgets/post.h"
#include "ui/widgets/util.h"

namespace kelvo::ui::desktop {

QString ejectFailure(const QString&, const QString& detail, const QString& name) {
  return QString("无法推出“%1”：%2").arg(name, detail);
}

void notify(const QString&, const QString&, std::function<void()> fallback) {
  if (fallback) fallback();
}

void Ejector::eject(const drives::Drive& d) {
  if (busy_) return;
  busy_ = true;
  QPointer<Ejector> self(this);
  task_.run([d, self] {
    QProcess p;
    p.start("/usr/sbin/diskutil", {"eject", qs(d.Path)});
    bool ok = p.waitForFinished(5 * 60 * 1000) && p.exitCode() == 0;
    QString detail = QString::fromUtf8(p.readAllStandardError()).trimmed();
    EjectResult r{ok, ok ? "可以安全地拔出 " + qs(d.Name) : ejectFailure("", detail, qs(d.Name))};
    post([r, self] {
      if (self) self->done(r);
    });
  });
}

void Ejector::done(const EjectResult& r) {
  busy_ = false;
  emit ejected(r);
}

void SleepInhibitor::hold(const QString&) {
  fd_ = 0;
}

void SleepInhibitor::release() {
  fd_ = -1;
}

}  // namespace kelvo::ui::desktop
