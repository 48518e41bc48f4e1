#pragma once

#include <QString>
#include <QStringList>

#include "backup/mirror.h"

namespace kelvo::ui {

// The question asked before a run that deletes: what goes, entry by entry (names escaped as
// everywhere else, folders with their file counts and sizes), and the three answers.
struct DeleteQuestion {
  QString text;     // the count, the total and the first entries
  QString details;  // every entry, one a line
  static QStringList answers() { return {"删除并备份", "只备份，不删除", "取消"}; }
  enum Answer { DeleteAndBackUp, BackUpOnly, Cancel };
};

DeleteQuestion deleteQuestion(const backup::Plan& plan, bool history);

// One entry of the question: "old/（文件夹，12 个文件，3.0 MiB）", "a.txt（1.0 KiB）".
QString removalLine(const backup::Step& s);

}  // namespace kelvo::ui
