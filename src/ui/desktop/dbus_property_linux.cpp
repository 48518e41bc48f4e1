/*
 * Reads a D-Bus property with a synchronous Get call, so the calling thread waits until the answer
 * or the timeout.
 */
#include "ui/desktop/dbus_property_linux.h"

#include <QDBusMessage>
#include <QDBusVariant>

namespace kelvo::ui::desktop {

std::optional<QVariant> dbusProperty(const QDBusConnection& bus, const QString& service,
                                     const QString& path, const char* iface, const char* name,
                                     int timeoutMs) {
  QDBusMessage m = QDBusMessage::createMethodCall(service, path, "org.freedesktop.DBus.Properties",
                                                  "Get");
  m << QString(iface) << QString(name);
  QDBusMessage r = bus.call(m, QDBus::Block, timeoutMs);
  if (r.type() != QDBusMessage::ReplyMessage || r.arguments().isEmpty()) return std::nullopt;
  // Get wraps its result in a D-Bus variant; unwrapping it here gives callers the plain value.
  return r.arguments().first().value<QDBusVariant>().variant();
}

}  // namespace kelvo::ui::desktop
