#pragma once

#include <QString>

#include "base/error.h"

namespace kelvo::ui {

// The login item that starts Kelvo in the tray: an XDG autostart entry
// ($XDG_CONFIG_HOME/autostart/dev.kelvo.Kelvo.desktop), a launch agent on macOS.
QString autostartPath();
// The entry's content for the program at `program`.
QString autostartEntry(const QString& program);
// Writes the entry (whole, or not at all) or removes it.
base::Error setStartAtLogin(bool on, const QString& program);

}  // namespace kelvo::ui
