/*
 * Ejects drives through UDisks2, shows notifications on the session bus and holds off sleep
 * through logind. Ejecting blocks, so it runs on task_; its result returns through post() to
 * done(), which clears busy_ and emits the signal. Notifications and the sleep lock use
 * asynchronous calls instead, whose watchers finish later in the event loop. A lock may therefore
 * be granted after it was released, and wanted_ and fd_ together decide whether it is kept.
 */
#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QPointer>

#include "base/volume.h"
#include "ui/desktop/dbus_property_linux.h"
#include "ui/desktop/desktop_services.h"
#include "ui/widgets/post.h"
#include "ui/widgets/util.h"

namespace kelvo::ui::desktop {

namespace {

const char* const kUDisks = "org.freedesktop.UDisks2";
// Unmounting waits for the drive to take what is still cached: far longer than D-Bus's default.
constexpr int kUnmountTimeoutMs = 5 * 60 * 1000;

// Blocks the calling thread until a reply, an error or the timeout; -1 leaves the wait to Qt's
// default. Failure comes back as a message of another type, so callers compare type() with
// ReplyMessage.
QDBusMessage call(const QDBusConnection& bus, const QString& path, const char* iface,
                  const char* method, const QVariantList& args, int timeoutMs = -1) {
  QDBusMessage m = QDBusMessage::createMethodCall(kUDisks, path, iface, method);
  m.setArguments(args);
  return bus.call(m, QDBus::Block, timeoutMs);
}

// A property that can't be read becomes an invalid QVariant, which the callers below turn into an
// empty path or false, so powering off is skipped.
QVariant udisks(const QDBusConnection& bus, const QString& path, const char* iface,
                const char* name) {
  return dbusProperty(bus, kUDisks, path, iface, name).value_or(QVariant());
}

EjectResult failed(const QDBusMessage& r, const QString& name) {
  return {false, ejectFailure(r.errorName(), r.errorMessage(), name)};
}

// The blocking part, on the ejector's own thread.
EjectResult ejectNow(const drives::Drive& d) {
  const QString name = qs(d.Name);
  // The descriptor must be closed again before Unmount is called: one left open here would itself
  // keep the file system busy.
  int fd = ::open(d.Path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    (void)base::flushFileSystem(fd, d.Path);  // unmounting flushes too; this only starts early
    ::close(fd);
  }
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected())
    return {false, ejectFailure("org.freedesktop.DBus.Error.NoServer", "", name)};
  QVariantMap spec{{"path", qs(d.Device)}};
  QDBusMessage found =
      call(bus, "/org/freedesktop/UDisks2/Manager", "org.freedesktop.UDisks2.Manager",
           "ResolveDevice", {spec, QVariantMap()});
  if (found.type() != QDBusMessage::ReplyMessage) return failed(found, name);
  // A reply may succeed and still name no device. value(0) also covers a reply without arguments,
  // which ends as the same empty list.
  auto objects = qdbus_cast<QList<QDBusObjectPath>>(found.arguments().value(0));
  if (objects.isEmpty())
    return {false, QString("udisks2 不认识“%1”（%2），无法弹出。").arg(name, qs(d.Device))};
  const QString block = objects.first().path();
  QDBusMessage unmounted = call(bus, block, "org.freedesktop.UDisks2.Filesystem", "Unmount",
                                {QVariantMap()}, kUnmountTimeoutMs);
  // A drive that is no longer mounted has reached the goal already, so this error goes on to the
  // power-off.
  if (unmounted.type() != QDBusMessage::ReplyMessage &&
      unmounted.errorName() != "org.freedesktop.UDisks2.Error.NotMounted") {
    return failed(unmounted, name);
  }
  // Unmounted is safe to pull; powering off (where the drive allows it) also stops its disk.
  auto drive =
      udisks(bus, block, "org.freedesktop.UDisks2.Block", "Drive").value<QDBusObjectPath>();
  // UDisks2 gives "/" for a block device without a drive object. The reply to PowerOff is ignored,
  // since the unmount alone makes the eject a success.
  if (!drive.path().isEmpty() && drive.path() != "/" &&
      udisks(bus, drive.path(), "org.freedesktop.UDisks2.Drive", "CanPowerOff").toBool()) {
    call(bus, drive.path(), "org.freedesktop.UDisks2.Drive", "PowerOff", {QVariantMap()});
  }
  return {true, "可以安全地拔出 " + name};
}

}  // namespace

QString ejectFailure(const QString& errorName, const QString& detail, const QString& name) {
  static const QStringList absent{
      "org.freedesktop.DBus.Error.ServiceUnknown", "org.freedesktop.DBus.Error.NameHasNoOwner",
      "org.freedesktop.DBus.Error.NoServer",       "org.freedesktop.DBus.Error.Disconnected",
      "org.freedesktop.DBus.Error.NoReply",        "org.freedesktop.DBus.Error.TimedOut"};
  // The prefix takes in the whole family of errors for a service that could not be started, such
  // as Spawn.ServiceNotFound.
  if (absent.contains(errorName) || errorName.startsWith("org.freedesktop.DBus.Error.Spawn")) {
    return QString("udisks2 未运行，无法弹出“%1”。请在文件管理器中弹出，或在终端里卸载它。")
        .arg(name);
  }
  if (errorName == "org.freedesktop.UDisks2.Error.DeviceBusy") {
    return QString("“%1”正在被使用，无法弹出。请关闭其中打开的文件和窗口后再试。").arg(name);
  }
  // A prefix again, because UDisks2 has longer variants such as NotAuthorizedCanObtain and
  // NotAuthorizedDismissed.
  if (errorName.startsWith("org.freedesktop.UDisks2.Error.NotAuthorized") ||
      errorName == "org.freedesktop.DBus.Error.AccessDenied") {
    return QString("没有弹出“%1”的权限。").arg(name);
  }
  return QString("无法弹出“%1”：%2").arg(name, detail.isEmpty() ? errorName : detail);
}

// The fallback runs at once without a session bus, or later from the event loop if the call fails,
// so what it captures must live that long.
void notify(const QString& title, const QString& body, std::function<void()> fallback) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    if (fallback) fallback();
    return;
  }
  QDBusMessage m = QDBusMessage::createMethodCall("org.freedesktop.Notifications",
                                                  "/org/freedesktop/Notifications",
                                                  "org.freedesktop.Notifications", "Notify");
  // The order and types are fixed by the Notify method: 0u replaces no earlier notification and
  // must be unsigned, and -1 leaves the display time to the server.
  m << QString("Kelvo") << 0u << QString("dev.kelvo.Kelvo") << title << body << QStringList()
    << QVariantMap() << -1;
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(m), QCoreApplication::instance());
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                   [fallback](QDBusPendingCallWatcher* w) {
                     if (w->isError() && fallback) fallback();
                     w->deleteLater();
                   });
}

void Ejector::eject(const drives::Drive& d) {
  if (busy_) return;
  busy_ = true;
  // The window may close during a long unmount. The worker only carries this pointer; it is tested
  // in the posted function, on the application's thread.
  QPointer<Ejector> self(this);
  task_.run([d, self] {
    EjectResult r = ejectNow(d);
    post([r, self] {
      if (self) self->done(r);
    });
  });
}

void Ejector::done(const EjectResult& r) {
  // Cleared before the signal, so that a slot called directly by it can already start the next
  // eject.
  busy_ = false;
  emit ejected(r);
}

void SleepInhibitor::hold(const QString& why) {
  wanted_ = true;
  // A lock already held stays as it is, with the reason it was first taken for.
  if (fd_ >= 0) return;
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) return;
  QDBusMessage m =
      QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                     "org.freedesktop.login1.Manager", "Inhibit");
  // logind keeps the lock for as long as a copy of the descriptor it returns is open.
  m << QString("sleep:idle") << QString("Kelvo") << why << QString("block");
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(m), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
    w->deleteLater();
    // The lock is dropped with the reply if release() came first, or if an earlier of two
    // overlapping calls has already filled fd_.
    if (reply.isError() || !wanted_ || fd_ >= 0) return;
    fd_ = ::dup(reply.value().fileDescriptor());  // the reply's own copy closes with it
  });
}

void SleepInhibitor::release() {
  // Tells a call still under way to discard its lock; closing fd_ ends one already held, and -1
  // makes a second release do nothing.
  wanted_ = false;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace kelvo::ui::desktop
