#pragma once
// Reading one property of a D-Bus object, for the Linux desktop services.

#include <QDBusConnection>
#include <QString>
#include <QVariant>
#include <optional>

namespace kelvo::ui::desktop {

// Blocks for at most `timeoutMs` (-1: D-Bus's default); nothing when the service or the property
// is not there.
std::optional<QVariant> dbusProperty(const QDBusConnection& bus, const QString& service,
                                     const QString& path, const char* iface, const char* name,
                                     int timeoutMs = -1);

}  // namespace kelvo::ui::desktop
