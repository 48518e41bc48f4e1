// The power supply from UPower on the system bus: whether the machine runs on its battery, and
// the charge of the battery (or batteries) that UPower shows as one, its display device.
#include <QDBusConnection>

#include "ui/desktop/dbus_property_linux.h"
#include "ui/desktop/desktop_services.h"

namespace kelvo::ui::desktop {

namespace {

// Long enough for a service that is there, short enough not to hold up the window.
constexpr int kTimeoutMs = 500;

std::optional<QVariant> upower(const QDBusConnection& bus, const QString& path, const char* iface,
                               const char* name) {
  return dbusProperty(bus, "org.freedesktop.UPower", path, iface, name, kTimeoutMs);
}

}  // namespace

Power power() {
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) return {};
  auto onBattery = upower(bus, "/org/freedesktop/UPower", "org.freedesktop.UPower", "OnBattery");
  if (!onBattery) return {};
  Power p{true, onBattery->toBool(), 100};
  auto percent = upower(bus, "/org/freedesktop/UPower/devices/DisplayDevice",
                          "org.freedesktop.UPower.Device", "Percentage");
  if (percent && percent->canConvert<double>()) p.percent = percent->toDouble();
  return p;
}

}  // namespace kelvo::ui::desktop
