// The backup view's destination: the live drive list, the drive known by its UUID, the
// remembered definition, and ejecting the drive.
#include <QPointer>

#include "base/path.h"
#include "remember/last_run.h"
#include "remember/remember.h"
#include "ui/backup/backup_tab.h"
#include "ui/widgets/clock.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/util.h"
#include "words/say.h"

namespace kelvo::ui {

namespace {

// The drop-down's entries that are not drives tell themselves by their item data: a folder
// picked with "浏览…", and the remembered drive while it is not plugged in.
const char* const kCustomText = "自定义文件夹";
const char* const kCustomTag = "custom";
const char* const kAbsentTag = "absent";

QString driveText(const drives::Drive& d) {
  int64_t free = d.Free > INT64_MAX ? INT64_MAX : static_cast<int64_t>(d.Free);
  QString type = qs(drives::TypeName(d.Type));
  return qs(d.Name) + "（" + (type.isEmpty() ? "" : type + "，") + "剩余 " + humanBytes(free) +
         "）";
}

void removeTagged(QComboBox* box, const char* tag) {
  if (int at = box->findData(tag); at >= 0) box->removeItem(at);
}

}  // namespace

void BackupTab::chooseDst() {
  dialogs::pickFolder(win_, startFolder(dstPath()), [this](const QString& folder) {
    customDst_ = fsPath(folder);
    wanted_ = onDriveFor(customDst_);
    removeTagged(dstSelect_, kAbsentTag);
    dstLabel_->setText("目标：" + folder);
    showCustomChoice();
    updateEject();
    showWhoseOptions();
    showDriveNote();
  });
}

BackupTab::OnDrive BackupTab::onDriveFor(const std::string& folder) const {
  const drives::Drive* d = drives::Holding(drives_, folder);
  if (!d || d->UUID.empty()) return {};
  std::string top = base::path::clean(d->Path), p = base::path::clean(folder);
  return {d->UUID, d->Name, p == top ? "" : p.substr(base::path::relStart(top))};
}

void BackupTab::showCustomChoice() {
  int at = dstSelect_->findData(kCustomTag);
  if (customDst_.empty()) {
    if (at >= 0) dstSelect_->removeItem(at);
    return;
  }
  if (at < 0) {
    dstSelect_->addItem(kCustomText, kCustomTag);
    at = dstSelect_->count() - 1;
  }
  dstSelect_->setItemData(at, oneLine(qs(customDst_)), Qt::ToolTipRole);
  dstSelect_->setCurrentIndex(at);
}

void BackupTab::refreshDrives() {
  // The choice is kept by the drive's path: its text carries the free space, which changes.
  std::string prevPath;
  if (auto it = driveNames_.find(dstSelect_->currentText());
      dstSelect_->currentIndex() >= 0 && it != driveNames_.end()) {
    prevPath = it->second.Path;
  }
  drives_ = listDrives_();
  driveNames_.clear();
  dstSelect_->clear();
  int keep = -1;
  for (const drives::Drive& d : drives_) {
    QString text = driveText(d);
    if (!prevPath.empty() && d.Path == prevPath) keep = dstSelect_->count();
    driveNames_[text] = d;
    dstSelect_->addItem(text);
  }
  dstSelect_->setCurrentIndex(-1);
  // A picked folder stays the destination, and learns its drive when that is plugged in.
  if (wanted_.uuid.empty() && !customDst_.empty()) wanted_ = onDriveFor(customDst_);
  if (!wanted_.uuid.empty()) {
    showWanted();
  } else if (!customDst_.empty()) {
    showCustomChoice();
  } else if (!drives_.empty()) {
    int pick = keep >= 0 ? keep : 0;
    dstSelect_->setCurrentIndex(pick);
    onDstSelect(dstSelect_->itemText(pick));
  }
  updateEject();
  showWhoseOptions();
  showDriveNote();
}

void BackupTab::mountChanged() {
  refreshDrives();
  emit mountEvent(drives_);
}

void BackupTab::showWanted() {
  config::Config where;
  where.LastDstUUID = wanted_.uuid;
  where.LastDstLabel = wanted_.label;
  where.LastDstFolder = wanted_.folder;
  std::expected<std::string, base::Error> path = remember::Locate(where, drives_);
  if (path && wanted_.folder.empty()) {
    customDst_.clear();
    showCustomChoice();
    int at = dstSelect_->findText(driveText(*remember::RememberedDrive(where, drives_)));
    dstSelect_->setCurrentIndex(at);
    dstLabel_->setText("目标：" + qs(*path));
    return;
  }
  if (path) {
    customDst_ = *path;
    dstLabel_->setText("目标：" + qs(*path));
    return showCustomChoice();
  }
  customDst_.clear();
  showCustomChoice();
  if (!base::isError(path.error(), remember::ErrDriveAbsent)) {
    wanted_ = {};  // a folder that would lead off the drive: nothing is chosen
    return;
  }
  dstSelect_->addItem(qs(wanted_.label) + "（未连接）", kAbsentTag);
  dstSelect_->setCurrentIndex(dstSelect_->count() - 1);
  QString folder = wanted_.folder.empty() ? "" : "/" + qs(wanted_.folder);
  dstLabel_->setText("目标：" + qs(wanted_.label) + folder + "（未连接）");
}

bool BackupTab::absentChosen() const {
  return customDst_.empty() && dstSelect_->currentData().toString() == kAbsentTag;
}

void BackupTab::onDstSelect(const QString& name) {
  auto it = driveNames_.find(name);
  if (it == driveNames_.end()) return;
  customDst_.clear();
  const drives::Drive& d = it->second;
  wanted_ = d.UUID.empty() ? OnDrive{} : OnDrive{d.UUID, d.Name, ""};
  removeTagged(dstSelect_, kAbsentTag);
  dstLabel_->setText("目标：" + qs(d.Path));
  showCustomChoice();
  updateEject();
  showWhoseOptions();
  showDriveNote();
}

std::string BackupTab::dstPath() const {
  if (!customDst_.empty()) return customDst_;
  if (dstSelect_->currentIndex() < 0) return "";
  auto it = driveNames_.find(dstSelect_->currentText());
  return it == driveNames_.end() ? "" : it->second.Path;
}

const drives::Drive* BackupTab::ejectableHolding(const std::string& dst) const {
  const drives::Drive* d = dst.empty() ? nullptr : drives::Holding(drives_, dst);
  return d && d->Device.starts_with("/dev/") ? d : nullptr;
}

const drives::Drive* BackupTab::currentDrive() const {
  return ejectableHolding(dstPath());
}

const drives::Drive* BackupTab::runDrive() const {
  return ejectableHolding(runDst_);
}

void BackupTab::updateEject() {
  ejectBtn_->setEnabled(currentDrive() && startBtn_->isEnabled() && !ejector_.busy());
}

void BackupTab::restoreDestination() {
  if (!cfg_.LastDstUUID.empty()) {
    wanted_ = {cfg_.LastDstUUID, cfg_.LastDstLabel, cfg_.LastDstFolder};
  } else {
    customDst_ = cfg_.LastDst;
    if (!customDst_.empty()) dstLabel_->setText("目标：" + qs(customDst_));
  }
}

void BackupTab::restoreForm() {
  srcEntry_->setText(qs(cfg_.LastSrc));
  excludeJunk_->setChecked(cfg_.ExcludeJunk);
  skipHidden_->setChecked(cfg_.SkipHidden);
  deleteStale_->setChecked(cfg_.DeleteStale);
  verifyHash_->setChecked(cfg_.VerifyHash);
  keepHistory_->setChecked(cfg_.History);
  excludeEntry_->setPlainText(join(cfg_.BackupExcludes.value_or(std::vector<std::string>{}), "\n"));
  wanted_ = {};
  customDst_.clear();
  restoreDestination();
  refreshDrives();
}

void BackupTab::rememberDefinition(const std::string& src, const std::string& dst) {
  const config::Config before = cfg_;
  cfg_.LastSrc = src;
  remember::SetDestination(cfg_, dst, drives_);
  if (!wanted_.uuid.empty() && cfg_.LastDstUUID.empty()) {
    cfg_.LastDstUUID = wanted_.uuid;  // the drive was found by its UUID; keep it so
    cfg_.LastDstLabel = wanted_.label;
    cfg_.LastDstFolder = wanted_.folder;
  }
  cfg_.ExcludeJunk = excludeJunk_->isChecked();
  cfg_.SkipHidden = skipHidden_->isChecked();
  cfg_.DeleteStale = deleteStale_->isChecked();
  cfg_.VerifyHash = verifyHash_->isChecked();
  std::vector<std::string> lines;
  for (const QString& line : excludeEntry_->toPlainText().split('\n')) {
    if (QString p = line.trimmed(); !p.isEmpty()) lines.push_back(fsPath(p));
  }
  cfg_.BackupExcludes = std::move(lines);
  cfg_.ExcludesAsIs = true;
  remember::Remembered(cfg_, before, wallClock());
  adoptLastEnded(src, dst);
  if (base::Error err = cfg_.Save()) log("无法保存设置：" + qs(words::say(err)));
}

// A new remembered backup whose source and destination the last run had: that run was one of
// it, and the age of the backup is known, not "从未备份".
void BackupTab::adoptLastEnded(const std::string& src, const std::string& dst) {
  const EndedRun& r = lastEnded_;
  if (cfg_.LastRunTime != 0 || r.at == 0) return;
  using base::path::clean;
  if (clean(r.src) != clean(src) || clean(r.dst) != clean(dst)) return;
  backup::Stats st;
  st.Failed = r.failed;
  remember::RecordRun(cfg_, st, r.err, r.at);
}

// The remembered backup as the settings hold it, whatever the form shows meanwhile (the user may
// be setting up another backup in it).
void BackupTab::startRemembered() {
  if (running_) return;
  const std::string uuidBefore = cfg_.LastDstUUID;
  std::expected<backup::Options, base::Error> o = remember::Prepare(cfg_, drives_);
  if (!o) return log("无法开始自动备份：" + qs(words::say(o.error())));
  if (cfg_.LastDstUUID != uuidBefore) (void)cfg_.Save();  // an older destination tied to its drive
  // The question about deletions needs a window to be asked in (Kelvo may wait in the tray).
  if (o->DeleteStale && win_ && !win_->isVisible()) win_->show();
  autoRun_ = true;
  std::vector<std::string> excludes = std::move(o->Excludes);
  begin(std::move(*o), qs(cfg_.LastSrc), true);
  go(std::move(excludes));
}

void BackupTab::ejectDrive() {
  ejectDriveOf(dstPath());
}

void BackupTab::ejectDriveOf(const std::string& dst) {
  const drives::Drive* d = ejectableHolding(dst);
  if (!d || running_ || ejector_.busy()) return;
  statLabel_->setText("正在弹出 " + qs(d->Name) + "…");
  log("弹出 " + qs(d->Name) + "（" + qs(d->Path) + "）");
  ejector_.eject(*d);
  updateEject();
}

void BackupTab::ejected(const desktop::EjectResult& r) {
  log(r.message);
  statLabel_->setText(r.message);
  r.ok ? dialogs::info(win_, "已弹出", r.message) : dialogs::warning(win_, "无法弹出", r.message);
  refreshDrives();
}

}  // namespace kelvo::ui
