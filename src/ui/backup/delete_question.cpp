/*
 * Words the confirmation asked before a run that removes things from the destination.
 * deleteQuestion() walks plan.Removals, whose values are indexes into plan.Steps, and
 * removalLine() words each entry once for both the question and its details.
 */
#include "ui/backup/delete_question.h"

#include <sys/stat.h>

#include "ui/widgets/util.h"

namespace kelvo::ui {

namespace {

constexpr size_t kShown = 10;      // entries in the question itself
constexpr size_t kDetails = 5000;  // entries behind "显示详细信息"

// replacesFolder counts besides the mode, so a file taking a folder's place is still worded with
// that folder's file count.
bool isFolder(const backup::Step& s) {
  return s.replacesFolder || S_ISDIR(s.mode);
}

}  // namespace

QString removalLine(const backup::Step& s) {
  QString name = oneLine(qs(std::string(s.rel)));
  if (isFolder(s)) {
    QString what = QString("%1/（文件夹，%2 个文件，%3")
                       .arg(name)
                       .arg(static_cast<qlonglong>(s.removedFiles))
                       .arg(humanBytes(s.removedBytes));
    return what + (s.replacesFolder ? "，由同名文件替换）" : "）");
  }
  if (S_ISLNK(s.mode)) return name + "（链接）";
  return name + "（" + humanBytes(s.removedBytes) + "）";
}

DeleteQuestion deleteQuestion(const backup::Plan& plan, bool history) {
  const size_t n = plan.Removals.size();
  // With history on, what goes is kept and can be restored.
  QString head = QString(history ? "将把目标中 %1 个源目录已不存在的项目（共 %2）移入历史版本，"
                                   "可用「恢复文件…」找回："
                                 : "将删除目标中 %1 个源目录已不存在的项目（共 %2）：")
                     .arg(static_cast<qlonglong>(n))
                     .arg(humanBytes(plan.RemoveBytes));
  DeleteQuestion q;
  q.text = head + "\n";
  // With 12 removals the text lists 10 and mentions 2 more, while the details list all 12; with
  // 6000 the details stop at 5000 and mention 1000.
  for (size_t i = 0; i < n; ++i) {
    QString line = removalLine(plan.Steps[plan.Removals[i]]);
    if (i < kShown) q.text += "\n  " + line;
    if (i < kDetails) q.details += line + "\n";
  }
  if (n > kShown) {
    q.text += QString("\n  …以及另外 %1 项（见详细信息）").arg(static_cast<qlonglong>(n - kShown));
  }
  if (n > kDetails)
    q.details += QString("…以及另外 %1 项\n").arg(static_cast<qlonglong>(n - kDetails));
  // Up to kShown entries the question already lists everything, so the details would only repeat
  // it.
  if (n <= kShown) q.details.clear();
  q.text += "\n\n也可以只备份新的和变化的文件，不删除任何项目。";
  return q;
}

}  // namespace kelvo::ui
