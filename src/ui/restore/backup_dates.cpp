/*
 * Turns the runs of a backup into the titled dates of a list, and keeps the order it is given.
 * Titles are only as precise as needed to tell runs apart, which takes one pass to count and
 * another to write.
 */
#include "ui/restore/backup_dates.h"

#include <QDateTime>
#include <QStringList>
#include <map>

#include "ui/widgets/util.h"

namespace kelvo::ui {

namespace {

QString localTime(std::time_t when, const char* format) {
  return QDateTime::fromSecsSinceEpoch(when).toString(QString::fromLatin1(format));
}

QString changesText(const backup::RunInfo& r) {
  QString room = "；旧版本占用 " + humanBytes(r.Bytes);
  if (!r.Recorded) return QString("保留了 %1 个旧文件").arg(r.Kept) + room;
  QStringList parts;
  if (r.Kept > 0) parts << QString("替换或删除 %1 项").arg(r.Kept);
  if (r.Added > 0) parts << QString("新增 %1 项").arg(r.Added);
  if (parts.isEmpty()) parts << "没有替换或删除文件";  // the first run into a new folder, too
  return parts.join("，") + room;
}

}  // namespace

std::vector<BackupDate> backupDates(const std::vector<backup::RunInfo>& runs) {
  if (runs.empty()) {
    // An empty history still gives one date; its empty run name stands for the current backup.
    return {{"", "当前备份", "还没有历史版本：备份时没有保留被替换或删除的文件", true, 0, 0}};
  }
  std::map<QString, int> perMinute, perSecond;
  for (const backup::RunInfo& r : runs) {
    ++perMinute[localTime(r.When, "yyyy-MM-dd HH:mm")];
    ++perSecond[localTime(r.When, "yyyy-MM-dd HH:mm:ss")];
  }
  std::vector<BackupDate> dates;
  for (const backup::RunInfo& r : runs) {
    QString minute = localTime(r.When, "yyyy-MM-dd HH:mm");
    QString second = localTime(r.When, "yyyy-MM-dd HH:mm:ss");
    // Runs at 14:02:05 and 14:02:40 both show seconds; two at 14:02:05 also get their Seq. A run
    // alone in its minute shows 14:02.
    QString title = perMinute[minute] > 1 ? second : minute;
    title += " 的备份";
    if (perSecond[second] > 1) title += QString("（第 %1 次）").arg(r.Seq);
    // dates is empty only for the first run, so the newest is the one marked current.
    dates.push_back({r.Name, title, changesText(r), dates.empty(), r.Kept, r.Bytes});
  }
  return dates;
}

QString datesSummary(size_t runs) {
  return runs == 0 ? QString("还没有历史版本") : QString("共 %1 个备份日期").arg(runs);
}

}  // namespace kelvo::ui
