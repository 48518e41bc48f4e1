// settings/: every setting the user makes, each saved at once: the rules window that "设置规则"
// opens (the user's own junk rules beside the built-in ones), the row of the remembered backup's
// options (auto_backup_options.*: its schedule, starting at login, the reminder) and the login
// item itself (autostart.*).
#pragma once

#include <QWidget>

#include "config/config.h"

namespace kelvo::ui {

// Opens a new, non-modal rules window over the shared settings and returns at once. Every change
// is saved at once.
QWidget* showSettings(QWidget* win, config::Config& cfg);

// "文件" for KindFile, "目录" for every other kind.
QString kindName(junk::Kind k);

}  // namespace kelvo::ui
