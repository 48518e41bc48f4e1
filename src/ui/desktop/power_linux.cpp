// The power supply from UPower on the system bus: whether the machine runs on its battery, and
// the charge of the battery (or batteries) that UPower shows as one, its display device.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <optional>

#include "ui/desktop/desktop_services.h"

namespace kelvo::ui::desktop {

namespace {

// Long enough for a service that is there, short enough not to hold up the window.
constexpr int kTimeoutMs = 500;

std::optional<QVariant> property(const QDBusConnection& bus, const QString& path, const char* iface,
                                 const char* name) {
  QDBusMessage m = QDBusMessage::createMethodCall("org.freedesktop.UPower", path,
                                                  "org.freedesktop.DBus.Properties", "Get");
  m << QString(iface) << QString(name);
  QDBusMessage r = bus.call(m, QDBus::Block, kTimeoutMs);
  if (r.type() != QDBusMessage::ReplyMessage || r.arguments().isEmpty()) return std::nullopt;
  return r.arguments().first().value<QDBusVariant>().variant();
}

}  // namespace

Power power() {
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) return {};
  auto onBattery = property(bus, "/org/freedesktop/UPower", "org.freedesktop.UPower", "OnBattery");
  if (!onBattery) return {};
  Power p{true, onBattery->toBool(), 100};
  auto percent = property(bus, "/org/freedesktop/UPower/devices/DisplayDevice",
                          "org.freedesktop.UPower.Device", "Percentage");
  if (percent && percent->canConvert<double>()) p.percent = percent->toDouble();
  return p;
}

}  // namespace kelvo::ui::desktop
