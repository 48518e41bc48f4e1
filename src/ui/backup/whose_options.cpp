// Whose options the backup view shows. The form keeps the ticks of runs by hand apart from the
// remembered backup's, so the heading over the options says which of the two the user looks at:
// the remembered backup's while the form is that backup whole, else a run by hand's alone.
#include "base/locations.h"
#include "base/path.h"
#include "config/backup_excludes.h"
#include "remember/last_run.h"
#include "remember/remember.h"
#include "ui/backup/backup_tab.h"
#include "ui/widgets/util.h"

namespace kelvo::ui {

// Also while the remembered drive is unplugged: the form then names it by its UUID.
bool BackupTab::formIsRememberedPlace() const {
  if (!remember::Complete(cfg_)) return false;
  std::string src = fsPath(expandHome(srcEntry_->text().trimmed(), base::homeDir().value_or("")));
  if (!absentChosen()) return remember::IsRemembered(cfg_, src, dstPath(), drives_);
  return base::path::clean(src) == base::path::clean(cfg_.LastSrc) &&
         wanted_.uuid == cfg_.LastDstUUID && wanted_.folder == cfg_.LastDstFolder;
}

bool BackupTab::formHasRememberedOptions() const {
  using config::patternLines;
  return excludeJunk_->isChecked() == cfg_.ExcludeJunk &&
         skipHidden_->isChecked() == cfg_.SkipHidden &&
         deleteStale_->isChecked() == cfg_.DeleteStale &&
         verifyHash_->isChecked() == cfg_.VerifyHash &&
         patternLines(fsPath(excludeEntry_->toPlainText())) ==
             patternLines(config::excludeText(cfg_));
}

void BackupTab::showWhoseOptions() {
  const char* text = "记住的备份的选项";
  const char* tip = "源目录、目标位置和选项都与记住的备份相同，自动备份也使用这些选项";
  if (!remember::Complete(cfg_)) {
    text = "本次手动备份的选项（还没有记住的备份）";
    tip = "这些选项只用于手动开始的备份；点击“记住此备份”后，插入备份盘时或按计划自动运行";
  } else if (!formIsRememberedPlace()) {
    text = "本次手动备份的选项（不会改变记住的备份）";
    tip = "源目录或目标位置与记住的备份不同：这些选项只用于手动开始的备份";
  } else if (!formHasRememberedOptions()) {
    text = "本次手动备份的选项（与记住的备份的选项不同）";
    tip = "手动开始的备份使用这些选项，记住的备份不变；点击“记住此备份”让自动备份也使用它们";
  }
  optionsOwner_->setText(text);
  optionsOwner_->setToolTip(tip);
}

}  // namespace kelvo::ui
