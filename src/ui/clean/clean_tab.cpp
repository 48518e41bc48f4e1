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
  if (system.empty()) return text + "扫描时不会进入隐藏目录（名称以“.”开头），避免误清应用数据。";
  return text + "扫描主目录时会跳过系统目录（" + join(system, "、") +
         "），也不会进入隐藏目录（名称以“.”开头），避免误清应用数据。";
}

}  // namespace

CleanTab* newCleanTab(QWidget* win, config::Config& cfg) {
  return new CleanTab(win, cfg);
}

CleanTab::CleanTab(QWidget* win, config::Config& cfg) : win(win), cfg(cfg) {
  root = base::homeDir().value_or("");
  buildLayout();
}

void CleanTab::buildLayout() {
  auto* rootTitle = new QLabel("扫描范围：");
  rootLabel = new ElidedLabel(qs(root));
  rootLabel->setAccessibleName("扫描范围");
  auto* chooseBtn = new QPushButton("选择目录");
  rescanBtn = new QPushButton("扫描");
  cancelBtn = new QPushButton("取消扫描");
  cancelBtn->setEnabled(false);
  settingsBtn = new QPushButton("设置规则");
  auto* top = new QHBoxLayout;
  top->addWidget(rootTitle);
  top->addWidget(rootLabel, 1);
  top->addWidget(chooseBtn);
  top->addWidget(rescanBtn);
  top->addWidget(cancelBtn);
  top->addStretch();
  top->addWidget(settingsBtn);

  buildTable();
  openUrl_ = [](const QUrl& url) { return QDesktopServices::openUrl(url); };

  selectAllBtn = new QPushButton("全选");
  invertBtn = new QPushButton("反选");
  // Not "清空": beside "移到废纸篓" that reads as emptying the Trash.
  clearBtn = new QPushButton("取消全选");
  sumLabel = new QLabel;
  spaceLabel = new QLabel;
  spaceLabel->setAccessibleName("可释放空间");
  spaceLabel->setVisible(false);
  cleanBtn = new QPushButton("移到废纸篓");
  cleanBtn->setEnabled(false);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(selectAllBtn);
  bottom->addWidget(invertBtn);
  bottom->addWidget(clearBtn);
  bottom->addStretch();
  bottom->addWidget(sumLabel);
  bottom->addWidget(cleanBtn);
  statusLabel = wrappingLabel(helpText());
  undoBtn = new QPushButton("撤销");
  undoBtn->setVisible(false);
  trashActions = new TrashActions(*this);
  connect(trashActions, &TrashActions::purged, this, [this] {
    emit spaceChanged();
    emit idle();
  });
  auto* statusRow = new QHBoxLayout;
  statusRow->addWidget(statusLabel, 1);
  statusRow->addWidget(undoBtn, 0, Qt::AlignTop);
  statusRow->addWidget(trashActions, 0, Qt::AlignTop);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(separatorLine());
  layout->addWidget(spaceLabel);
  layout->addWidget(table, 1);
  layout->addWidget(separatorLine());
  layout->addLayout(bottom);
  layout->addLayout(statusRow);
  cachesSection = new CachesSection(win);
  layout->addWidget(separatorLine());
  layout->addWidget(cachesSection, 1);

  connect(chooseBtn, &QPushButton::clicked, this, [this] { chooseRoot(); });
  connect(rescanBtn, &QPushButton::clicked, this, [this] { scan(); });
  connect(undoBtn, &QPushButton::clicked, this, [this] { undo(); });
  connect(cancelBtn, &QPushButton::clicked, this, [this] { cancelScan(); });
  connect(settingsBtn, &QPushButton::clicked, this, [this] { showSettings(this->win, this->cfg); });
  connect(selectAllBtn, &QPushButton::clicked, this, [this] { setAll(true); });
  connect(invertBtn, &QPushButton::clicked, this, [this] { invert(); });
  connect(clearBtn, &QPushButton::clicked, this, [this] { setAll(false); });
  connect(cleanBtn, &QPushButton::clicked, this, [this] { clean(); });
  connect(table->verticalScrollBar(), &QScrollBar::valueChanged, this,
          [this] { fitVisibleRows(); });
}

void CleanTab::setStatus(const QString& text) {
  setWrappingText(statusLabel, text);
}

void CleanTab::setScanStatus(const QString& text) {
  setStatus(moveOutcome_.isEmpty() ? text : moveOutcome_ + "\n" + text);
}

void CleanTab::setSel(const std::string& path, bool v) {
  if (v)
    sel[path] = true;
  else
    sel.erase(path);
}

void CleanTab::updateSum() {
  auto [count, bytes] = sumSizes(results, sel);
  showSpace();
  sumLabel->setText(qs(base::format("已选 %d 项，共 %s", count, base::humanBytes(bytes).c_str())));
  if (count > 0) {
    cleanBtn->setText(
        qs(base::format("移到废纸篓（%d 项 / %s）", count, base::humanBytes(bytes).c_str())));
  } else {
    cleanBtn->setText("移到废纸篓");
  }
  // A move needs measured rows and a table that a scan is not about to replace.
  cleanBtn->setEnabled(count > 0 && !moving && !busy);
}

void CleanTab::showSpace() {
  int64_t total = 0;
  for (const junk::Result& r : results) total += r.Size;
  spaceLabel->setText(
      spaceSummary(static_cast<int>(results.size()), total, sumSizes(results, sel).second));
  spaceLabel->setVisible(!results.empty());  // no blank line above an empty table
}

void CleanTab::showNote(const QString& note) {
  moveOutcome_ = note;
  setScanStatus(helpText());
}

void CleanTab::setAll(bool v) {
  for (const junk::Result& r : results) setSel(r.Path, v);
  model->refresh();
  updateSum();
}

void CleanTab::invert() {
  for (const junk::Result& r : results) setSel(r.Path, !sel.count(r.Path));
  model->refresh();
  updateSum();
}

}  // namespace kelvo::ui
