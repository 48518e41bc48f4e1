// The backup view's frame: the source row, the options, the run's widgets and the log, laid out
// once. The destination, the run and its outcome are in the files beside this one.
#include "ui/backup/backup_tab.h"

#include <QDesktopServices>
#include <QFont>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "base/locations.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/util.h"

namespace kelvo::ui {

namespace {

// Keeps `widgets` enabled exactly while `button` is. Tied to the start button, it locks what a
// run depends on (where it reads and writes) from its start, through any question it asks, to its
// end, whichever way it ends.
class EnabledWith : public QObject {
 public:
  EnabledWith(QWidget* button, std::vector<QWidget*> widgets, std::function<void()> after)
      : QObject(button), widgets_(std::move(widgets)), after_(std::move(after)) {
    button->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::EnabledChange) {
      bool on = static_cast<QWidget*>(watched)->isEnabled();
      for (QWidget* w : widgets_) w->setEnabled(on);
      if (after_) after_();
    }
    return false;
  }

 private:
  std::vector<QWidget*> widgets_;
  std::function<void()> after_;  // what else follows the button
};

}  // namespace

BackupTab* newBackupTab(QWidget* win, config::Config& cfg) {
  return new BackupTab(win, cfg);
}

BackupTab::BackupTab(QWidget* win, config::Config& cfg) : win(win), cfg(cfg) {
  openUrl_ = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
  connect(&ejector_, &desktop::Ejector::ejected, this, &BackupTab::ejected);
  build();
  restoreDestination();
  refreshDrives();
}

void BackupTab::watchDrives() {
  if (watch_) return;
  watch_ = new desktop::DriveWatch(this);
  connect(watch_, &desktop::DriveWatch::changed, this, &BackupTab::mountChanged);
  // A drive plugged in since the list was read is a plug-in like any later one.
  mountChanged();
}

void BackupTab::build() {
  QHBoxLayout* srcRow = buildSourceRow();
  QHBoxLayout* dstRow = buildDestinationRow();
  buildOptions();
  buildRunWidgets();
  new EnabledWith(startBtn, {srcEntry, browseSrc, dstSelect, browseDst, refreshBtn, rememberBtn},
                  [this] { updateEject(); });

  auto* actions = new QHBoxLayout;
  actions->addWidget(startBtn);
  actions->addWidget(cancelBtn);
  actions->addWidget(restoreBtn);
  actions->addWidget(rememberBtn);
  actions->addWidget(statLabel, 1);  // takes the rest of the row, text at its right end

  // The window is never smaller than the options whole: an option scrolled out of sight, or cut
  // by a scroll bar, is one the user does not know is ticked. Nothing below them ever moves for a
  // longer status (one line, elided) or for the countdown (drawn over the top of the log).
  optionsLayout = new QVBoxLayout;
  for (QWidget* w :
       std::initializer_list<QWidget*>{optionsOwner, excludeJunk, skipHidden, excludeEntry,
                                       deleteStale, verifyHash, keepHistory}) {
    optionsLayout->addWidget(w);
  }
  logArea = new QGridLayout;
  logArea->addWidget(logEntry, 0, 0);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(srcRow);
  layout->addLayout(dstRow);
  layout->addWidget(dstLabel);
  layout->addWidget(separatorLine());
  layout->addLayout(optionsLayout);
  layout->addLayout(logArea, 1);
  layout->addWidget(separatorLine());
  layout->addLayout(actions);
  layout->addWidget(bar);
  layout->addWidget(fileLabel);

  connect(browseSrc, &QPushButton::clicked, this, [this] { chooseSrc(); });
  connect(browseDst, &QPushButton::clicked, this, [this] { chooseDst(); });
  connect(refreshBtn, &QPushButton::clicked, this, [this] { refreshDrives(); });
  connect(ejectBtn, &QPushButton::clicked, this, [this] { ejectDrive(); });
  connect(dstSelect, &QComboBox::textActivated, this, [this](const QString& t) { onDstSelect(t); });
  connect(startBtn, &QPushButton::clicked, this, [this] { start(); });
  connect(cancelBtn, &QPushButton::clicked, this, [this] { cancelRun(); });
  connect(restoreBtn, &QPushButton::clicked, this, [this] { openRestore(); });
  connect(rememberBtn, &QPushButton::clicked, this, [this] { rememberForm(); });
  // The options are kept as they are ticked, not only when a run starts.
  for (QCheckBox* box : {excludeJunk, skipHidden, deleteStale, verifyHash}) {
    connect(box, &QCheckBox::toggled, this, [this] {
      saveOptions();
      showWhoseOptions();
    });
  }
  connect(srcEntry, &QLineEdit::textChanged, this, [this] { showWhoseOptions(); });
  connect(excludeEntry, &QPlainTextEdit::textChanged, this, [this] { showWhoseOptions(); });
  connect(keepHistory, &QCheckBox::toggled, this, [this](bool on) {
    cfg.History = on;
    if (base::Error err = cfg.Save()) dialogs::error(win, "保存设置失败", qs(err.message()));
  });
}

// The form's own record: the remembered backup's options change only with "记住此备份".
void BackupTab::saveOptions() {
  config::Config::FormOptions& f = cfg.Form;
  bool changed =
      f.ExcludeJunk != excludeJunk->isChecked() || f.SkipHidden != skipHidden->isChecked() ||
      f.DeleteStale != deleteStale->isChecked() || f.VerifyHash != verifyHash->isChecked();
  if (!changed) return;  // the form set from the settings: nothing to write
  f.ExcludeJunk = excludeJunk->isChecked();
  f.SkipHidden = skipHidden->isChecked();
  f.DeleteStale = deleteStale->isChecked();
  f.VerifyHash = verifyHash->isChecked();
  if (base::Error err = cfg.Save()) log("无法保存设置：" + qs(err.message()));
}

QHBoxLayout* BackupTab::buildSourceRow() {
  std::string home = base::homeDir().value_or("");
  srcEntry = new QLineEdit(qs(cfg.LastSrc.empty() ? home : cfg.LastSrc));
  srcEntry->setAccessibleName("源目录");
  browseSrc = new QPushButton("浏览…");
  browseSrc->setAccessibleName("选择源目录");
  browseSrc->setToolTip("选择要备份的文件夹");
  auto* title = new QLabel("源目录");
  title->setBuddy(srcEntry);
  auto* row = new QHBoxLayout;
  row->addWidget(title);
  row->addWidget(srcEntry, 1);
  row->addWidget(browseSrc);
  return row;
}

QHBoxLayout* BackupTab::buildDestinationRow() {
  dstSelect = new QComboBox;
  dstSelect->setAccessibleName("目标位置");
  dstSelect->setPlaceholderText("未发现外部硬盘");
  dstSelect->setMinimumContentsLength(24);
  // A long drive name is cut short in the box rather than widening the window.
  dstSelect->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  browseDst = new QPushButton("浏览…");
  browseDst->setAccessibleName("选择目标文件夹");
  browseDst->setToolTip("备份到任意文件夹");
  refreshBtn = new QPushButton("刷新");
  refreshBtn->setToolTip("重新查找外部硬盘（插入和拔出会自动更新）");
  ejectBtn = new QPushButton("弹出");
  ejectBtn->setToolTip("写完缓存、卸载并断电，之后可以安全地拔出");
  ejectBtn->setEnabled(false);
  auto* title = new QLabel("目标位置");
  title->setBuddy(dstSelect);
  auto* row = new QHBoxLayout;
  row->addWidget(title);
  row->addWidget(dstSelect, 1);
  row->addWidget(browseDst);
  row->addWidget(refreshBtn);
  row->addWidget(ejectBtn);
  dstLabel = new ElidedLabel;
  QFont italic = dstLabel->font();
  italic.setItalic(true);
  dstLabel->setFont(italic);
  return row;
}

void BackupTab::buildOptions() {
  optionsOwner = new QLabel;
  QFont bold = optionsOwner->font();
  bold.setBold(true);
  optionsOwner->setFont(bold);
  excludeJunk = new QCheckBox(
      "备份时排除开发垃圾目录和工具缓存（node_modules、__pycache__、~/.npm/_cacache 等）");
  excludeJunk->setChecked(cfg.Form.ExcludeJunk);
  skipHidden =
      new QCheckBox("跳过主目录顶层的隐藏目录（.npm、.ssh、.config 等，仅备份整个主目录时生效）");
  skipHidden->setChecked(cfg.Form.SkipHidden);
  excludeEntry =
      new QPlainTextEdit(join(cfg.BackupExcludes.value_or(std::vector<std::string>{}), "\n"));
  excludeEntry->setAccessibleName("其他排除项");
  excludeEntry->setPlaceholderText(
      "其他排除项，每行一个，支持 * 通配符（如 *.tmp、Library/Caches）");
  // About five lines tall where the window has room: enough to see the defaults, small enough to
  // leave room for the log; three in the smallest window, the rest a scroll away.
  const int line = excludeEntry->fontMetrics().lineSpacing();
  excludeEntry->setMinimumHeight(line * 3 + 14);
  excludeEntry->setMaximumHeight(line * 5 + 14);
  deleteStale =
      new QCheckBox("删除目标位置中源目录已不存在的文件（危险，仅建议首次全量备份后偶尔使用）");
  deleteStale->setChecked(cfg.Form.DeleteStale);
  verifyHash = new QCheckBox("校验内容一致性（较慢，默认用大小+时间判断）");
  verifyHash->setChecked(cfg.Form.VerifyHash);
  keepHistory = new QCheckBox("保留历史版本（被替换和删除的文件）");
  keepHistory->setChecked(cfg.History);
  keepHistory->setToolTip(QString("存放在目标位置的 .kelvo-history 文件夹中，保留 %1 天")
                              .arg(static_cast<qlonglong>(cfg.HistoryDays)));
}

void BackupTab::buildRunWidgets() {
  startBtn = new QPushButton("开始备份");
  cancelBtn = new QPushButton("取消");
  cancelBtn->setEnabled(false);
  restoreBtn = new QPushButton("恢复文件…");
  restoreBtn->setToolTip("查看备份中的历史版本，恢复文件或文件夹");
  rememberBtn = new QPushButton("记住此备份");
  rememberBtn->setToolTip(
      "把当前的源目录、目标位置和选项记为自动备份：插入备份盘时或按计划自动运行。"
      "手动开始的备份不会改变记住的备份");
  bar = new QProgressBar;
  bar->setAccessibleName("备份进度");
  bar->setRange(0, kBarSteps);
  bar->setValue(0);
  fileLabel = new ElidedLabel;
  statLabel = new ElidedLabel;
  statLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  logEntry = new QPlainTextEdit;
  logEntry->setMinimumHeight(logEntry->fontMetrics().lineSpacing() * 4);
  logEntry->setReadOnly(true);
  logEntry->setAccessibleName("备份日志");
}

void BackupTab::chooseSrc() {
  std::string home = base::homeDir().value_or("");
  QString start = startFolder(fsPath(expandHome(srcEntry->text().trimmed(), home)));
  dialogs::pickFolder(win, start, [this](const QString& folder) { srcEntry->setText(folder); });
}

}  // namespace kelvo::ui
