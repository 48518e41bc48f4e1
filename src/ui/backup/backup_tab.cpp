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
#include "words/say.h"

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

BackupTab::BackupTab(QWidget* win, config::Config& cfg) : win_(win), cfg_(cfg) {
  openUrl_ = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
  connect(&ejector_, &desktop::Ejector::ejected, this, &BackupTab::ejected);
  build();
  restoreDestination();
  refreshDrives();
}

void BackupTab::addOptionsRow(QWidget* row) {
  optionsLayout_->insertWidget(optionsLayout_->indexOf(verifyHash_) + 1, row);
}

void BackupTab::overlayOnLog(QWidget* notice) {
  logArea_->addWidget(notice, 0, 0, Qt::AlignTop);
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
  new EnabledWith(startBtn_,
                  {srcEntry_, browseSrc_, dstSelect_, browseDst_, refreshBtn_, rememberBtn_,
                   verifyBtn_},
                  [this] { updateEject(); });

  auto* actions = new QHBoxLayout;
  actions->addWidget(startBtn_);
  actions->addWidget(cancelBtn_);
  actions->addWidget(restoreBtn_);
  actions->addWidget(verifyBtn_);
  actions->addWidget(rememberBtn_);
  actions->addWidget(statLabel_, 1);  // takes the rest of the row, text at its right end

  // The window is never smaller than the options whole: an option scrolled out of sight, or cut
  // by a scroll bar, is one the user does not know is ticked. Nothing below them ever moves for a
  // longer status (one line, elided) or for the countdown (drawn over the top of the log).
  optionsLayout_ = new QVBoxLayout;
  for (QWidget* w :
       std::initializer_list<QWidget*>{optionsOwner_, excludeJunk_, skipHidden_, excludeEntry_,
                                       deleteStale_, verifyHash_, keepHistory_}) {
    optionsLayout_->addWidget(w);
  }
  logArea_ = new QGridLayout;
  logArea_->addWidget(logEntry_, 0, 0);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(srcRow);
  layout->addLayout(dstRow);
  layout->addWidget(dstLabel_);
  layout->addWidget(driveNote_);
  layout->addWidget(separatorLine());
  layout->addLayout(optionsLayout_);
  layout->addLayout(logArea_, 1);
  layout->addWidget(separatorLine());
  layout->addLayout(actions);
  layout->addWidget(bar_);
  layout->addWidget(fileLabel_);

  connect(browseSrc_, &QPushButton::clicked, this, [this] { chooseSrc(); });
  connect(browseDst_, &QPushButton::clicked, this, [this] { chooseDst(); });
  connect(refreshBtn_, &QPushButton::clicked, this, [this] { refreshDrives(); });
  connect(ejectBtn_, &QPushButton::clicked, this, [this] { ejectDrive(); });
  connect(dstSelect_, &QComboBox::textActivated, this,
          [this](const QString& t) { onDstSelect(t); });
  connect(startBtn_, &QPushButton::clicked, this, [this] { start(); });
  connect(cancelBtn_, &QPushButton::clicked, this, [this] { cancelRun(); });
  connect(restoreBtn_, &QPushButton::clicked, this, [this] { openRestore(); });
  connect(verifyBtn_, &QPushButton::clicked, this, [this] { startVerify(); });
  connect(rememberBtn_, &QPushButton::clicked, this, [this] { rememberForm(); });
  // The options are kept as they are ticked, not only when a run starts.
  for (QCheckBox* box : {excludeJunk_, skipHidden_, deleteStale_, verifyHash_}) {
    connect(box, &QCheckBox::toggled, this, [this] {
      saveOptions();
      showWhoseOptions();
    });
  }
  connect(srcEntry_, &QLineEdit::textChanged, this, [this] { showWhoseOptions(); });
  connect(excludeEntry_, &QPlainTextEdit::textChanged, this, [this] { showWhoseOptions(); });
  connect(keepHistory_, &QCheckBox::toggled, this, [this](bool on) {
    cfg_.History = on;
    if (base::Error err = cfg_.Save()) dialogs::error(win_, "保存设置失败", qs(words::say(err)));
  });
}

// The form's own record: the remembered backup's options change only with "记住此备份".
void BackupTab::saveOptions() {
  config::Config::FormOptions& f = cfg_.Form;
  bool changed =
      f.ExcludeJunk != excludeJunk_->isChecked() || f.SkipHidden != skipHidden_->isChecked() ||
      f.DeleteStale != deleteStale_->isChecked() || f.VerifyHash != verifyHash_->isChecked();
  if (!changed) return;  // the form set from the settings: nothing to write
  f.ExcludeJunk = excludeJunk_->isChecked();
  f.SkipHidden = skipHidden_->isChecked();
  f.DeleteStale = deleteStale_->isChecked();
  f.VerifyHash = verifyHash_->isChecked();
  if (base::Error err = cfg_.Save()) log("无法保存设置：" + qs(words::say(err)));
}

QHBoxLayout* BackupTab::buildSourceRow() {
  std::string home = base::homeDir().value_or("");
  srcEntry_ = new QLineEdit(qs(cfg_.LastSrc.empty() ? home : cfg_.LastSrc));
  srcEntry_->setAccessibleName("源目录");
  browseSrc_ = new QPushButton("浏览…");
  browseSrc_->setAccessibleName("选择源目录");
  browseSrc_->setToolTip("选择要备份的文件夹");
  auto* title = new QLabel("源目录");
  title->setBuddy(srcEntry_);
  auto* row = new QHBoxLayout;
  row->addWidget(title);
  row->addWidget(srcEntry_, 1);
  row->addWidget(browseSrc_);
  return row;
}

QHBoxLayout* BackupTab::buildDestinationRow() {
  dstSelect_ = new QComboBox;
  dstSelect_->setAccessibleName("目标位置");
  dstSelect_->setPlaceholderText("未发现外部硬盘");
  dstSelect_->setMinimumContentsLength(24);
  // A long drive name is cut short in the box rather than widening the window.
  dstSelect_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  browseDst_ = new QPushButton("浏览…");
  browseDst_->setAccessibleName("选择目标文件夹");
  browseDst_->setToolTip("备份到任意文件夹");
  refreshBtn_ = new QPushButton("刷新");
  refreshBtn_->setToolTip("重新查找外部硬盘（插入和拔出会自动更新）");
  ejectBtn_ = new QPushButton("弹出");
  ejectBtn_->setToolTip("写完缓存、卸载并断电，之后可以安全地拔出");
  ejectBtn_->setEnabled(false);
  auto* title = new QLabel("目标位置");
  title->setBuddy(dstSelect_);
  auto* row = new QHBoxLayout;
  row->addWidget(title);
  row->addWidget(dstSelect_, 1);
  row->addWidget(browseDst_);
  row->addWidget(refreshBtn_);
  row->addWidget(ejectBtn_);
  dstLabel_ = new ElidedLabel;
  QFont italic = dstLabel_->font();
  italic.setItalic(true);
  dstLabel_->setFont(italic);
  driveNote_ = new QLabel;
  driveNote_->setWordWrap(true);
  driveNote_->hide();
  return row;
}

void BackupTab::buildOptions() {
  optionsOwner_ = new QLabel;
  QFont bold = optionsOwner_->font();
  bold.setBold(true);
  optionsOwner_->setFont(bold);
  excludeJunk_ = new QCheckBox(
      "备份时排除开发垃圾目录和工具缓存（node_modules、__pycache__、~/.npm/_cacache 等）");
  excludeJunk_->setChecked(cfg_.Form.ExcludeJunk);
  skipHidden_ =
      new QCheckBox("跳过主目录顶层的隐藏目录（.npm、.ssh、.config 等，仅备份整个主目录时生效）");
  skipHidden_->setChecked(cfg_.Form.SkipHidden);
  excludeEntry_ =
      new QPlainTextEdit(join(cfg_.BackupExcludes.value_or(std::vector<std::string>{}), "\n"));
  excludeEntry_->setAccessibleName("其他排除项");
  excludeEntry_->setPlaceholderText(
      "其他排除项，每行一个，支持 * 通配符（如 *.tmp、Library/Caches）");
  // About five lines tall where the window has room: enough to see the defaults, small enough to
  // leave room for the log; three in the smallest window, the rest a scroll away.
  const int line = excludeEntry_->fontMetrics().lineSpacing();
  excludeEntry_->setMinimumHeight(line * 3 + 14);
  excludeEntry_->setMaximumHeight(line * 5 + 14);
  deleteStale_ =
      new QCheckBox("删除目标位置中源目录已不存在的文件（危险，仅建议首次全量备份后偶尔使用）");
  deleteStale_->setChecked(cfg_.Form.DeleteStale);
  verifyHash_ = new QCheckBox("校验内容一致性（较慢，默认用大小+时间判断）");
  verifyHash_->setChecked(cfg_.Form.VerifyHash);
  keepHistory_ = new QCheckBox("保留历史版本（被替换和删除的文件）");
  keepHistory_->setChecked(cfg_.History);
  keepHistory_->setToolTip(QString("存放在目标位置的 .kelvo-history 文件夹中，保留 %1 天")
                               .arg(static_cast<qlonglong>(cfg_.HistoryDays)));
}

void BackupTab::buildRunWidgets() {
  startBtn_ = new QPushButton("开始备份");
  cancelBtn_ = new QPushButton("取消");
  cancelBtn_->setEnabled(false);
  restoreBtn_ = new QPushButton("恢复文件…");
  restoreBtn_->setToolTip("查看备份中的历史版本，恢复文件或文件夹");
  verifyBtn_ = new QPushButton("校验备份…");
  verifyBtn_->setToolTip("读回备份中的每个文件，与备份时记下的校验值比较，找出损坏或缺失的文件");
  rememberBtn_ = new QPushButton("记住此备份");
  rememberBtn_->setToolTip(
      "把当前的源目录、目标位置和选项记为自动备份：插入备份盘时或按计划自动运行。"
      "手动开始的备份不会改变记住的备份");
  bar_ = new QProgressBar;
  bar_->setAccessibleName("备份进度");
  bar_->setRange(0, kBarSteps);
  bar_->setValue(0);
  fileLabel_ = new ElidedLabel;
  statLabel_ = new ElidedLabel;
  statLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  logEntry_ = new QPlainTextEdit;
  logEntry_->setMinimumHeight(logEntry_->fontMetrics().lineSpacing() * 4);
  logEntry_->setReadOnly(true);
  logEntry_->setAccessibleName("备份日志");
}

void BackupTab::chooseSrc() {
  std::string home = base::homeDir().value_or("");
  QString start = startFolder(fsPath(expandHome(srcEntry_->text().trimmed(), home)));
  dialogs::pickFolder(win_, start, [this](const QString& folder) { srcEntry_->setText(folder); });
}

}  // namespace kelvo::ui
