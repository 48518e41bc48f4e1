// The clean view's frame: its widgets and layout, the status line and the running total of the
// selection. Scanning, the table and the move to the Trash are in the files beside this one.
#include "ui/clean/clean_tab.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QScrollBar>
#include <QVBoxLayout>

#include "base/format.h"
#include "base/locations.h"
#include "ui/widgets/share_bar.h"
#include "ui/settings/rules_window.h"

namespace kelvo::ui {

namespace {

QLabel* wrappingLabel(const QString& text) {
  auto* l = new QLabel;
  setWrappingText(l, text);
  l->setWordWrap(true);
  return l;
}

// What a scan leaves alone on this platform, so that the help promises nothing it does not do.
QString helpText() {
  QString text = "点击「扫描」开始。删除操作会把项目移到系统废纸篓，可以恢复。\n";
  const std::vector<std::string>& system = base::systemDirs();
  // With no system folders to name, the sentence about skipping them is dropped and only hidden
  // folders are mentioned.
  if (system.empty()) return text + "扫描时不会进入隐藏目录（名称以“.”开头），避免误清应用数据。";
  return text + "扫描主目录时会跳过系统目录（" + join(system, "、") +
         "），也不会进入隐藏目录（名称以“.”开头），避免误清应用数据。";
}

}  // namespace

CleanTab* newCleanTab(QWidget* win, config::Config& cfg) {
  return new CleanTab(win, cfg);
}

CleanTab::CleanTab(QWidget* win, config::Config& cfg) : win_(win), cfg_(cfg) {
  // Without a known home folder the root stays empty and the view still opens; a scan then ends
  // with the error from checkRoot() until the user picks a folder.
  root_ = base::homeDir().value_or("");
  buildLayout();
}

void CleanTab::buildLayout() {
  auto* rootTitle = new QLabel("扫描范围：");
  rootLabel_ = new ElidedLabel(qs(root_));
  rootLabel_->setAccessibleName("扫描范围");
  auto* chooseBtn = new QPushButton("选择目录");
  rescanBtn_ = new QPushButton("扫描");
  cancelBtn_ = new QPushButton("取消扫描");
  cancelBtn_->setEnabled(false);
  settingsBtn_ = new QPushButton("设置规则");
  auto* top = new QHBoxLayout;
  top->addWidget(rootTitle);
  top->addWidget(rootLabel_, 1);
  top->addWidget(chooseBtn);
  top->addWidget(rescanBtn_);
  top->addWidget(cancelBtn_);
  top->addStretch();
  top->addWidget(settingsBtn_);

  // Comes before the layout and the scroll bar connection below, since both use table_.
  buildTable();
  openUrl_ = [](const QUrl& url) { return QDesktopServices::openUrl(url); };

  selectAllBtn_ = new QPushButton("全选");
  invertBtn_ = new QPushButton("反选");
  // Not "清空": beside "移到废纸篓" that reads as emptying the Trash.
  clearBtn_ = new QPushButton("取消全选");
  sumLabel_ = new QLabel;
  spaceLabel_ = new QLabel;
  spaceLabel_->setAccessibleName("可释放空间");
  spaceLabel_->setVisible(false);
  cleanBtn_ = new QPushButton("移到废纸篓");
  cleanBtn_->setEnabled(false);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(selectAllBtn_);
  bottom->addWidget(invertBtn_);
  bottom->addWidget(clearBtn_);
  bottom->addStretch();
  bottom->addWidget(sumLabel_);
  bottom->addWidget(cleanBtn_);
  statusLabel_ = wrappingLabel(helpText());
  undoBtn_ = new QPushButton("撤销");
  undoBtn_->setVisible(false);
  trashActions_ = new TrashActions(*this);
  // Free space is announced before idle(), the same order in which a move and the rescan after it
  // emit them.
  connect(trashActions_, &TrashActions::purged, this, [this] {
    emit spaceChanged();
    emit idle();
  });
  auto* statusRow = new QHBoxLayout;
  statusRow->addWidget(statusLabel_, 1);
  statusRow->addWidget(undoBtn_, 0, Qt::AlignTop);
  statusRow->addWidget(trashActions_, 0, Qt::AlignTop);

  // The widgets above were made without a parent; adding them to this layout, directly or through
  // the nested rows, makes them children of the tab, which deletes them with itself.
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(separatorLine());
  layout->addWidget(spaceLabel_);
  layout->addWidget(table_, 1);
  layout->addWidget(separatorLine());
  layout->addLayout(bottom);
  layout->addLayout(statusRow);
  cachesSection_ = new CachesSection(win_);
  layout->addWidget(separatorLine());
  // The same stretch as the table's, so the two share the spare height equally.
  layout->addWidget(cachesSection_, 1);

  connect(chooseBtn, &QPushButton::clicked, this, [this] { chooseRoot(); });
  // The button goes through scan(), not startScan(), because a scan the user asks for also forgets
  // the last move's items and hides the undo button.
  connect(rescanBtn_, &QPushButton::clicked, this, [this] { scan(); });
  connect(undoBtn_, &QPushButton::clicked, this, [this] { undo(); });
  connect(cancelBtn_, &QPushButton::clicked, this, [this] { cancelScan(); });
  connect(settingsBtn_, &QPushButton::clicked, this,
          [this] { showSettings(this->win_, this->cfg_); });
  connect(selectAllBtn_, &QPushButton::clicked, this, [this] { setAll(true); });
  connect(invertBtn_, &QPushButton::clicked, this, [this] { invert(); });
  connect(clearBtn_, &QPushButton::clicked, this, [this] { setAll(false); });
  connect(cleanBtn_, &QPushButton::clicked, this, [this] { clean(); });
  // Row heights are fitted only for rows on screen, so rows that scroll into view need fitting
  // then.
  connect(table_->verticalScrollBar(), &QScrollBar::valueChanged, this,
          [this] { fitVisibleRows(); });
}

void CleanTab::setStatus(const QString& text) {
  setWrappingText(statusLabel_, text);
}

void CleanTab::setScanStatus(const QString& text) {
  // While a move's outcome is held, each scan line goes below it. onScanDone() clears the outcome
  // only after its own last line, so that line still shows both.
  setStatus(moveOutcome_.isEmpty() ? text : moveOutcome_ + "\n" + text);
}

// A path is ticked when its key is present, whatever the value: clean() moves every key and the
// model tests count(). Unticking must therefore erase the key, not store false. Neither the table
// nor the totals change here; callers update them.
void CleanTab::setSel(const std::string& path, bool v) {
  if (v)
    sel_[path] = true;
  else
    sel_.erase(path);
}

void CleanTab::updateSum() {
  auto [count, bytes] = sumSizes(results_, sel_);
  showSpace();
  sumLabel_->setText(qs(base::format("已选 %d 项，共 %s", count, base::humanBytes(bytes).c_str())));
  if (count > 0) {
    cleanBtn_->setText(
        qs(base::format("移到废纸篓（%d 项 / %s）", count, base::humanBytes(bytes).c_str())));
  } else {
    cleanBtn_->setText("移到废纸篓");
  }
  // A move needs measured rows and a table that a scan is not about to replace.
  cleanBtn_->setEnabled(count > 0 && !moving_ && !busy_);
}

void CleanTab::showSpace() {
  // Adds up all finds, ticked or not; the ticked part comes from sumSizes().
  int64_t total = 0;
  for (const junk::Result& r : results_) total += r.Size;
  spaceLabel_->setText(
      spaceSummary(static_cast<int>(results_.size()), total, sumSizes(results_, sel_).second));
  spaceLabel_->setVisible(!results_.empty());  // no blank line above an empty table
}

void CleanTab::showNote(const QString& note) {
  // Stored as if it were a move's outcome, so the note also stays above the progress lines of the
  // next scan and goes when that scan ends.
  moveOutcome_ = note;
  setScanStatus(helpText());
}

void CleanTab::setAll(bool v) {
  for (const junk::Result& r : results_) setSel(r.Path, v);
  // setSel() changes only the map; the refresh repaints the check boxes and updateSum() brings the
  // totals and the button into line.
  model_->refresh();
  updateSum();
}

void CleanTab::invert() {
  // Relies on each path being listed once: a second row with the same path would flip the tick
  // back.
  for (const junk::Result& r : results_) setSel(r.Path, !sel_.count(r.Path));
  model_->refresh();
  updateSum();
}

}  // namespace kelvo::ui
