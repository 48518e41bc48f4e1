// What the destination's drive cannot hold, said where it is chosen: nothing is lost (the backup
// keeps it in its record and a restore gives it back), but a user who looks at the drive itself
// should not be surprised by what it shows.
#include <QStringList>

#include "drives/drives.h"
#include "ui/backup/backup_tab.h"
#include "ui/widgets/util.h"

namespace kelvo::ui {

namespace {

// "权限", "权限和链接", "权限、链接和部分文件名".
QString listed(const QStringList& what) {
  if (what.size() == 1) return what.front();
  return what.mid(0, what.size() - 1).join("、") + "和" + what.back();
}

}  // namespace

void BackupTab::showDriveNote() {
  const drives::Drive* d = absentChosen() ? nullptr : drives::Holding(drives_, dstPath());
  const drives::Unkept unkept = d ? drives::UnkeptBy(d->Type) : drives::Unkept{};
  driveNote_->setVisible(unkept.any());
  if (!unkept.any()) return;
  QStringList what;
  if (unkept.modes) what << "权限";
  if (unkept.links) what << "链接";
  if (unkept.names) what << "部分文件名";
  driveNote_->setText("此磁盘（" + qs(drives::TypeName(d->Type)) + "）不能保存" + listed(what) +
                      "；Kelvo 会把它们记在备份里，恢复时还原。");
}

}  // namespace kelvo::ui
