/*
 * Writes a run's outcome to a log file of its own: the summary, the grouped failures, then each
 * failure kept. Any step that fails returns an empty string, and old logs are pruned only after
 * the new one is committed.
 */
#include "ui/backup/failure_log.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include "base/format.h"
#include "base/locations.h"
#include "ui/widgets/util.h"
#include "words/backup_summary.h"
#include "words/say.h"

namespace kelvo::ui {

namespace {

// Logs beyond the newest `keep` go, oldest first; their names sort by time.
void pruneLogs(QDir& dir, int keep) {
  // Reversed name order puts the newest first: with 23 logs and keep at 20, indexes 20 to 22 go.
  QStringList logs = dir.entryList({"backup-*.log"}, QDir::Files, QDir::Name | QDir::Reversed);
  for (int i = keep; i < logs.size(); ++i) dir.remove(logs[i]);
}

}  // namespace

QStringList failureGroupLines(const backup::Stats& st) {
  QStringList lines;
  for (const std::string& line : words::failureLines(st)) lines << oneLine(qs(line));
  return lines;
}

QString saveFailureLog(const backup::Stats& st, const QString& summary, std::time_t when) {
  auto config = base::userConfigDir();
  if (!config) return {};
  QDir dir(qs(*config));
  if (!dir.mkpath("kelvo/logs") || !dir.cd("kelvo/logs")) return {};
  QString name = qs("backup-" + base::localTime(when, "%Y%m%d-%H%M%S") + ".log");
  QSaveFile file(dir.filePath(name));
  if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) return {};
  QString text = summary + "\n\n" + failureGroupLines(st).join("\n") + "\n\n全部失败项目：\n";
  for (const backup::Stats::Failure& f : st.Failures)
    text += oneLine(qs(words::say(f.error))) + "\n";
  // Failed can exceed the kept list: 1200 failures with 1000 kept leave 200 to mention.
  const int64_t unkept = st.Failed - static_cast<int64_t>(st.Failures.size());
  if (unkept > 0) text += QString("另有 %1 项失败未记录\n").arg(static_cast<qlonglong>(unkept));
  file.write(text.toUtf8());
  // QSaveFile remembers a failed write, so commit() reports it here and no partial log appears.
  if (!file.commit()) return {};
  pruneLogs(dir, kKeptLogs);
  return QFileInfo(file.fileName()).absoluteFilePath();
}

}  // namespace kelvo::ui
