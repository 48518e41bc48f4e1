#pragma once

#include <QString>
#include <QStringList>
#include <ctime>

#include "backup/mirror.h"

namespace kelvo::ui {

// The failures of a run for people: the groups by cause with their first entries, names escaped.
QStringList failureGroupLines(const backup::Stats& st);

// Saves the outcome of a run with failures and every failure it kept (messages escaped, one a
// line) under the settings folder, kelvo/logs/backup-YYYYMMDD-HHMMSS.log, keeping the newest
// kKeptLogs; the file's path, or "" when it could not be written.
QString saveFailureLog(const backup::Stats& st, const QString& summary, std::time_t when);
inline constexpr int kKeptLogs = 20;

}  // namespace kelvo::ui
