/*
 * Lets the user scan a folder for junk, tick what was found and move it to the Trash, then undo
 * that. Long work runs on two tasks, one for scans and one for moves and undos; the workers post
 * their results back, and the on...Done methods join the task, clear its flag and update the
 * buttons. busy and moving keep scans and moves apart. results holds the rows and sel the ticked
 * paths; code that changes them must also tell the model and call updateSum. A finished move or
 * undo starts a new scan, with its outcome kept above the scan's own status.
 */
#include "ui/clean_tab.h"

#include <sys/stat.h>

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cerrno>
#include <cmath>

#include "base/format.h"
#include "base/locations.h"
#include "base/path.h"
#include "junk/scan.h"
#include "trash/trash.h"
#include "ui/dialogs.h"
#include "ui/post.h"
#include "ui/settings.h"

namespace kelvo::ui {

namespace {

// The path column is fixed at this width, and setRowHeight counts lines from the constant, not
// from the column.
constexpr int kPathWidth = 440;
constexpr int kPad = 4;

// Paths break between any two characters, as long names have no spaces to break at.
class PathDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* p, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    QString text = opt.text;
    // With the text gone, the style paints only the item itself; the path is drawn afterwards with
    // WrapAnywhere.
    opt.text.clear();
    opt.widget->style()->drawControl(QStyle::CE_ItemViewItem, &opt, p, opt.widget);
    QTextOption wrap(Qt::AlignLeft | Qt::AlignVCenter);
    wrap.setWrapMode(QTextOption::WrapAnywhere);
    p->save();
    p->setPen(opt.palette.color(QPalette::Text));
    p->drawText(QRectF(opt.rect.adjusted(kPad, 0, -kPad, 0)), text, wrap);
    p->restore();
  }
};

// A centred check box that a click anywhere in its cell toggles.
class CheckDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // The box shows the model's CheckStateRole and nothing is remembered here, so a changed tick
  // appears once the cell is painted again.
  void paint(QPainter* p, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    // The style would otherwise draw an indicator of its own in the usual place, next to the
    // centred one.
    cell.features &= ~QStyleOptionViewItem::HasCheckIndicator;
    const QWidget* w = option.widget;
    w->style()->drawControl(QStyle::CE_ItemViewItem, &cell, p, w);
    QStyleOptionButton box;
    box.state = QStyle::State_Enabled |
                (index.data(Qt::CheckStateRole).toInt() == Qt::Checked ? QStyle::State_On
                                                                       : QStyle::State_Off);
    QRect r = w->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &box, w);
    r.moveCenter(option.rect.center());
    box.rect = r;
    w->style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, p, w);
  }
  // Acts on the release of the left button or on Space. Presses and double clicks are claimed
  // without a change, so that the release does the toggling.
  bool editorEvent(QEvent* e, QAbstractItemModel* model, const QStyleOptionViewItem&,
                   const QModelIndex& index) override {
    bool click = e->type() == QEvent::MouseButtonRelease &&
                 static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton;
    bool key = e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Space;
    if (!click && !key)
      return e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick;
    bool on = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    return model->setData(index, on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
  }
};

QLabel* wrappingLabel(const QString& text) {
  auto* l = new QLabel(wrapAnywhere(text));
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

// A folder that is gone, or is no folder, is said: a walk of it would just find nothing.
base::Error checkRoot(const std::string& root) {
  if (root.empty()) return base::Error::make("无法确定用户主目录，请先点击「选择目录」");
  struct stat st {};
  // stat follows symbolic links, so a link to a folder is accepted as a root.
  if (::stat(root.c_str(), &st) != 0) {
    // Saved at once, as building the messages below may call something that changes errno.
    int err = errno;
    if (err == ENOENT) return base::Error::make("文件夹不存在：" + root, err);
    return base::errnoError("无法访问", root, err);
  }
  if (!S_ISDIR(st.st_mode)) return base::Error::make("不是文件夹：" + root, ENOTDIR);
  return {};
}

// The measuring phase in the status line: a few hundred updates at most, however many finds.
bool measureWorthShowing(int64_t done, int64_t total) {
  if (total == 0) return false;
  // The first and the last update are let through, and in between one in every total / 200. For
  // 10000 finds that is every 50th; for 150 the division gives 0, and max makes it 1, so each is
  // shown. Because the division rounds down, 399 finds also give a step of 1.
  return done == 0 || done == total || done % std::max<int64_t>(1, total / 200) == 0;
}

}  // namespace

cleanTab* newCleanTab(QWidget* win, config::Config& cfg) {
  return new cleanTab(win, cfg);
}

cleanTab::cleanTab(QWidget* win, config::Config& cfg) : win(win), cfg(cfg) {
  // Without a known home folder the root stays empty; checkRoot reports that when a scan is
  // started.
  root = base::homeDir().value_or("");
  buildLayout();
}

void cleanTab::buildLayout() {
  auto* rootTitle = new QLabel("扫描范围:");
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
  // Kept in a member, so the opener can be replaced; openParentOf relies on its result to know
  // whether the folder opened.
  openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };

  selectAllBtn = new QPushButton("全选");
  invertBtn = new QPushButton("反选");
  clearBtn = new QPushButton("清空");
  sumLabel = new QLabel;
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
  auto* statusRow = new QHBoxLayout;
  statusRow->addWidget(statusLabel, 1);
  statusRow->addWidget(undoBtn, 0, Qt::AlignTop);
  statusRow->addWidget(trashActions, 0, Qt::AlignTop);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(separatorLine());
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
  // Only rows in view get their height set, so newly shown ones are fitted as the table scrolls.
  connect(table->verticalScrollBar(), &QScrollBar::valueChanged, this,
          [this] { fitVisibleRows(); });
}

void cleanTab::buildTable() {
  model = new ResultsModel(results, sel, busy, this);
  // A tick made in the table comes back through this callback, which records it and renews the
  // total and the clean button.
  model->onToggle = [this](const std::string& path, bool ticked) {
    setSel(path, ticked);
    updateSum();
  };
  table = new QTableView;
  table->setAccessibleName("扫描结果");
  table->setModel(model);
  table->setItemDelegateForColumn(ResultsModel::Check, new CheckDelegate(table));
  table->setItemDelegateForColumn(ResultsModel::Path, new PathDelegate(table));
  table->verticalHeader()->hide();
  table->setSelectionMode(QAbstractItemView::NoSelection);
  table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  table->setWordWrap(false);
  // Tab leaves the table for the buttons below it; Space ticks the current row.
  table->setTabKeyNavigation(false);
  // Works from any column of the current row, but only while the table itself has the focus.
  auto* tick =
      new QShortcut(QKeySequence(Qt::Key_Space), table, nullptr, nullptr, Qt::WidgetShortcut);
  connect(tick, &QShortcut::activated, this, [this] { toggleCurrent(); });
  // Indexed by column number up to ColumnCount, so the order must follow the model's columns.
  const int widths[] = {44, kPathWidth, 110, 90, 80};
  for (int c = 0; c < ResultsModel::ColumnCount; ++c) {
    table->horizontalHeader()->setSectionResizeMode(c, QHeaderView::Fixed);
    table->setColumnWidth(c, widths[c]);
  }
  table->horizontalHeader()->setStretchLastSection(false);
  table->horizontalHeader()->setSectionsClickable(true);
  table->horizontalHeader()->setSortIndicatorShown(true);
  // Comes before the connection below, so setting the first indicator does not run a sort.
  table->horizontalHeader()->setSortIndicator(ResultsModel::Size, Qt::DescendingOrder);
  connect(table->horizontalHeader(), &QHeaderView::sortIndicatorChanged, this,
          [this](int column, Qt::SortOrder order) { sortBy(column, order); });
  table->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(table, &QTableView::customContextMenuRequested, this,
          [this](const QPoint& pos) { showRowMenu(pos); });
}

void cleanTab::setStatus(const QString& text) {
  statusLabel->setText(wrapAnywhere(text));
}

// Puts the outcome of the last move, undo or note on the line above the scan's text, so progress
// does not wipe it out. setStatus by itself replaces everything.
void cleanTab::setScanStatus(const QString& text) {
  setStatus(moveOutcome_.isEmpty() ? text : moveOutcome_ + "\n" + text);
}

// Only sets the root for the next scan and starts nothing. A scan already running keeps the copy
// it was given.
void cleanTab::chooseRoot() {
  dialogs::pickFolder(win, startFolder(root), [this](const QString& folder) {
    root = fsPath(folder);
    rootLabel->setText(qs(root));
  });
}

// The button's scan. Scans that follow a move or undo call startScan directly, since dropping
// lastMoved here would take the undo button away as soon as the move had ended.
void cleanTab::scan() {
  if (busy) return;
  // A scan of the user's own ends what can be undone.
  lastMoved.clear();
  undoBtn->setVisible(false);
  trashActions->refresh();
  startScan();
}

void cleanTab::startScan() {
  if (busy) return;
  // From here until onScanDone, busy holds back sorting, cleaning, undoing and a second scan.
  busy = true;
  rescanBtn->setEnabled(false);
  cleanBtn->setEnabled(false);
  cancelBtn->setEnabled(true);
  setScanStatus("正在扫描…");
  // Rows and ticks are emptied together, so no tick is left for a path the new scan may not find.
  results.clear();
  sel.clear();
  model->reset();
  // The rows keep coming in the scan's order; sorting waits for the measured list.
  table->horizontalHeader()->setSectionsClickable(false);
  // Each scan gets a new token, as the last one may have been cancelled.
  cancel = base::CancelToken();

  junk::Scanner scanner;
  // Root and rules are set up here, before the worker starts, so it does not read the tab's
  // members while the user changes them.
  scanner.Roots = {root};
  scanner.Rules = config::rulesFromConfig(cfg);
  // The tab may be deleted before the worker ends. Each posted function checks this pointer before
  // it touches the tab.
  QPointer<cleanTab> self(this);
  scanner.OnProgress = [self](const junk::Progress& p) {
    // Reports one folder count in 4096, so a big tree does not flood the event queue.
    if (p.Scanned % 4096 != 0) return;
    post([self, p] {
      if (!self) return;
      QString text =
          qs(base::format("正在扫描… 已遍历 %lld 个目录，发现 %lld 项",
                          static_cast<long long>(p.Scanned), static_cast<long long>(p.Found)));
      self->setScanStatus(text);
    });
  };
  scanner.OnFound = [self](const junk::Result& r) {
    // The row is captured by value, as the posted function runs after this callback has returned.
    post([self, r] {
      if (self) self->onFound(r);
    });
  };
  scanner.OnMeasured = [self](int64_t done, int64_t total) {
    // Tested on the worker, before posting, so skipped updates cost the interface nothing.
    if (!measureWorthShowing(done, total)) return;
    post([self, done, total] {
      if (self) self->onMeasured(done, total);
    });
  };
  scanTask.run([self, scanner = std::move(scanner), token = cancel]() mutable {
    // Checked on the worker, where a slow disk does not hold up the window. The error still goes
    // through onScanDone, which is what joins the task and clears busy.
    if (base::Error err = checkRoot(scanner.Roots.front())) {
      post([self, err] {
        if (self) self->onScanDone({}, err);
      });
      return;
    }
    junk::ScanOutcome out = scanner.Scan(token);
    post([self, out = std::move(out)]() mutable {
      if (self) self->onScanDone(std::move(out.results), out.err);
    });
  });
}

void cleanTab::cancelScan() {
  cancel.cancel();
}

// Cancels the move without setting the stop button's request; onCleanDone takes that combination
// as the sign that the tab is closing.
void cleanTab::stopAll() {
  cancel.cancel();
  moveCancel.cancel();
  cachesSection->stop();
}

void cleanTab::onFound(const junk::Result& r) {
  // The list grows at once but the model hears of it later, in scheduleRefresh, so for a while
  // results can be longer than the table.
  results.push_back(r);
  scheduleRefresh();
}

void cleanTab::onMeasured(int64_t done, int64_t total) {
  // Keeps a late update from covering the final text of a scan that has ended.
  if (!busy) return;
  setScanStatus(qs(base::format("正在测量 %lld/%lld 项", static_cast<long long>(done),
                                static_cast<long long>(total))));
}

// Gathers finds into one refresh: the first starts a 200 ms timer, and those that arrive before it
// fires are shown with it. A hundred finds in that time cost one refresh, not a hundred.
void cleanTab::scheduleRefresh() {
  if (refreshPending) return;
  refreshPending = true;
  QTimer::singleShot(200, this, [this] {
    refreshPending = false;
    refreshTable();
  });
}

void cleanTab::refreshTable() {
  model->refresh();
  fitVisibleRows();
}

// Ends a scan however it went: finished, cancelled or failed. The list given here replaces the
// rows collected by onFound, so after a failed root check the table is empty.
void cleanTab::onScanDone(std::vector<junk::Result> list, const base::Error& err) {
  scanTask.join();
  busy = false;
  rescanBtn->setEnabled(true);
  cancelBtn->setEnabled(false);
  QString text;
  // Cancelling arrives as an error too, so it is told apart before the general case; what had been
  // found is still shown.
  if (base::isError(err, base::cancelledError())) {
    text = qs(base::format("扫描已取消，显示已发现的 %zu 项。", list.size()));
  } else if (err) {
    text = "扫描出错: " + oneLine(qs(err.message()));
  } else {
    int64_t total = 0;
    for (const junk::Result& r : list) total += r.Size;
    text = qs(base::format("扫描完成：发现 %zu 项，共 %s。勾选后点击「移到废纸篓」。", list.size(),
                           base::humanBytes(total).c_str()));
  }
  setScanStatus(text);
  // Cleared only after the line above has used it: the outcome is shown once more beside the
  // scan's result and is gone from the next scan's status.
  moveOutcome_.clear();
  results = std::move(list);
  {
    // The scan's own order, largest first, without sorting again.
    QSignalBlocker quiet(table->horizontalHeader());
    table->horizontalHeader()->setSortIndicator(ResultsModel::Size, Qt::DescendingOrder);
  }
  table->horizontalHeader()->setSectionsClickable(true);
  model->reset();
  fitVisibleRows();
  updateSum();
  // The caches are looked at only after a complete scan, not after a cancelled or failed one.
  if (!err) cachesSection->afterScan(root);
  if (onIdle) onIdle();
}

// Only ticked paths are in sel; unticking erases the entry instead of storing false.
// toggleCurrent, invert and clean depend on this, as they look at whether a path is present and
// not at its value.
void cleanTab::setSel(const std::string& path, bool v) {
  if (v)
    sel[path] = true;
  else
    sel.erase(path);
}

// Needed after a change to the rows, the ticks, moving or busy, as the total and the clean button
// are worked out from them here.
void cleanTab::updateSum() {
  auto [count, bytes] = sumSizes(results, sel);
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

void cleanTab::setRowHeight(int row, const std::string& path) {
  const QFontMetrics fm(table->font());
  // Comes to 440 - 8 = 432. A path 432 wide fits on one line; at 433 the division still gives 1,
  // but the remainder adds a second.
  const int avail = kPathWidth - 2 * kPad;
  const int width = fm.horizontalAdvance(oneLine(qs(path)));
  int lines = width / avail;
  if (width > lines * avail) ++lines;
  QHeaderView* rows = table->verticalHeader();
  int want = rows->defaultSectionSize();
  // One line keeps the default height. Two lines with a text size of 14 give 14 * 2 * 1.5 + 12 =
  // 54.
  if (lines > 1) {
    const int textSize = QFontInfo(table->font()).pixelSize();
    want = static_cast<int>(std::lround(textSize * lines * 1.5 + 3 * kPad));
  }
  if (rows->sectionSize(row) != want) rows->resizeSection(row, want);
}

void cleanTab::fitVisibleRows() {
  // onFound adds to results before the model is refreshed, so the counts can differ; the smaller
  // one keeps both the row and its path in range.
  const int count = std::min(model->rowCount(), static_cast<int>(results.size()));
  if (count == 0) return;
  // rowAt gives -1 where there is no row, which max turns into the first row.
  int first = std::max(0, table->rowAt(0));
  // Raising a row can push others out of view, so fit until the shown range stays put.
  for (int pass = 0; pass < 3; ++pass) {
    int last = table->rowAt(table->viewport()->height() - 1);
    // No row at the bottom edge means the list ends above it, so fitting goes on to the last row.
    if (last < 0) last = count - 1;
    for (int row = first; row <= last && row < count; ++row) {
      setRowHeight(row, results[static_cast<size_t>(row)].Path);
    }
    if (table->rowAt(table->viewport()->height() - 1) == last) break;
  }
}

// Stored as an outcome, the note stays above the status text until a scan has ended.
void cleanTab::showNote(const QString& note) {
  moveOutcome_ = note;
  setScanStatus(helpText());
}

// Bounds check for row numbers from the view, where -1 means no row. Use the pointer at once:
// adding to, sorting or replacing results makes it invalid or points it at another row.
const junk::Result* cleanTab::resultAt(int row) const {
  if (row < 0 || row >= static_cast<int>(results.size())) return nullptr;
  return &results[static_cast<size_t>(row)];
}

void cleanTab::toggleCurrent() {
  int row = table->currentIndex().row();
  const junk::Result* r = resultAt(row);
  if (!r) return;
  bool ticked = sel.count(r->Path) > 0;
  // Goes through the model instead of changing sel directly, so the box is redrawn and the total
  // follows.
  model->setData(model->index(row, ResultsModel::Check), ticked ? Qt::Unchecked : Qt::Checked,
                 Qt::CheckStateRole);
}

void cleanTab::sortBy(int column, Qt::SortOrder order) {
  // During a scan rows are still being added, and ticks are no part of a row, so neither case has
  // anything to sort by.
  if (busy || column == ResultsModel::Check) return;
  // The pair carries either a number or a pointer to text. A null pointer marks the numeric
  // columns, and before() picks the half to compare by it.
  auto key = [column](const junk::Result& r) -> std::pair<int64_t, const std::string*> {
    switch (column) {
      case ResultsModel::Size:
        return {r.Size, nullptr};
      case ResultsModel::Files:
        return {r.Files, nullptr};
      case ResultsModel::Rule:
        return {0, &r.Rule};
      default:
        return {0, &r.Path};
    }
  };
  auto before = [&](const junk::Result& a, const junk::Result& b) {
    auto ka = key(a), kb = key(b);
    return ka.second ? *ka.second < *kb.second : ka.first < kb.first;
  };
  std::stable_sort(results.begin(), results.end(),
                   [&](const junk::Result& a, const junk::Result& b) {
                     // For descending order the arguments change places. Equal rows then still
                     // compare as equal, so they stay in the order they had before.
                     return order == Qt::AscendingOrder ? before(a, b) : before(b, a);
                   });
  model->reset();
  fitVisibleRows();
}

void cleanTab::showRowMenu(const QPoint& pos) {
  int row = table->rowAt(pos.y());
  if (!resultAt(row)) return;
  auto* menu = new QMenu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  // The menu is still open after this method returns. The row number is looked up again when an
  // action is chosen, so a list that has become shorter leads to no action instead of a bad
  // pointer.
  menu->addAction("在文件管理器中打开", this, [this, row] { openParentOf(row); });
  menu->addAction("复制路径", this, [this, row] { copyPathOf(row); });
  menu->popup(table->viewport()->mapToGlobal(pos));
}

void cleanTab::openParentOf(int row) {
  const junk::Result* r = resultAt(row);
  if (!r) return;
  QString folder = qs(base::path::parent(r->Path));
  if (openUrl(QUrl::fromLocalFile(folder))) return;
  dialogs::warning(win, "无法打开文件管理器",
                   "没有找到可以打开文件夹的文件管理器。\n文件夹：" + oneLine(folder) +
                       "\n\n可以用「复制路径」复制路径后自行打开。");
}

void cleanTab::copyPathOf(int row) {
  if (const junk::Result* r = resultAt(row)) QGuiApplication::clipboard()->setText(qs(r->Path));
}

// Writes the ticks straight to sel, past the model, so the table has to be refreshed by hand. The
// total is worked out once at the end instead of once for each row.
void cleanTab::setAll(bool v) {
  for (const junk::Result& r : results) setSel(r.Path, v);
  model->refresh();
  updateSum();
}

void cleanTab::invert() {
  for (const junk::Result& r : results) setSel(r.Path, !sel.count(r.Path));
  model->refresh();
  updateSum();
}

void cleanTab::clean() {
  auto [count, bytes] = sumSizes(results, sel);
  // Tests the same conditions that enable the button, before the user is asked anything.
  if (count == 0 || moving || busy) return;
  QString text =
      qs(base::format("将把选中的 %d 项（共 %s）移到系统废纸篓。\n\n可以从废纸篓恢复，确定继续吗？",
                      count, base::humanBytes(bytes).c_str()));
  dialogs::confirm(win, "确认清理", text, [this] {
    // The paths are copied out of sel, which the scan after the move empties.
    std::vector<std::string> paths;
    for (const auto& [path, ticked] : sel) paths.push_back(path);  // a std::map: byte order
    doClean(std::move(paths));
  });
}

// Starts the worker that moves the items. From here until onCleanDone, moving keeps another move
// or an undo from using the same task.
void cleanTab::doClean(std::vector<std::string> paths) {
  moving = true;
  cleanBtn->setEnabled(false);
  rescanBtn->setEnabled(false);
  // Replaced before the worker takes its copy, so an earlier stop does not end this move and a new
  // one reaches it.
  moveCancel = base::CancelToken();
  trashActions->setMoving(true);
  QPointer<cleanTab> self(this);
  moveTask.run([self, paths = std::move(paths), token = moveCancel] {
    auto status = [self](const QString& text) {
      post([self, text] {
        if (self) self->setStatus(text);
      });
    };
    MoveRun run = moveAll(paths, token, status);
    post([self, run = std::move(run)]() mutable {
      if (self) self->onCleanDone(std::move(run));
    });
  });
}

// The end of a move, stopped ones included. The steps depend on their order: lastMoved is set
// before the buttons that show it, and sizes are taken while the old rows are still there.
void cleanTab::onCleanDone(MoveRun run) {
  moveTask.join();
  lastMoved = std::move(run.moved);
  undoBtn->setVisible(!lastMoved.empty());
  moving = false;
  // Read before setMoving(false), which clears the stop request. Cancelled without that request
  // means stopAll ended the move, so no new scan is started and only onIdle is told.
  const bool closing = moveCancel.cancelled() && !trashActions->stopRequested();
  trashActions->setMoving(false);
  // Needs the rows that were moved, so it comes before startScan empties the list.
  trashActions->moved(results);
  if (closing) {
    if (onIdle) onIdle();
    return;
  }
  rescanBtn->setEnabled(!busy);
  QString text = moveOutcomeText(run);
  setStatus(text);
  updateSum();
  // Kept on the status line until the next scan completes, so the failures stay readable.
  moveOutcome_ = text;
  // Called instead of scan(), which would clear lastMoved and with it the chance to undo.
  if (!busy) startScan();
}

// Runs on the move task with moving set, so it cannot overlap a move. The worker restores from a
// copy of lastMoved.
void cleanTab::undo() {
  if (lastMoved.empty() || moving || busy) return;
  moving = true;
  undoBtn->setEnabled(false);
  cleanBtn->setEnabled(false);
  rescanBtn->setEnabled(false);
  trashActions->purgeBtn->setEnabled(false);
  setStatus("正在撤销…");
  QPointer<cleanTab> self(this);
  moveTask.run([self, items = lastMoved] {
    UndoRun run = restoreAll(items);
    post([self, run] {
      if (self) self->onUndoDone(run);
    });
  });
}

void cleanTab::onUndoDone(const UndoRun& run) {
  moveTask.join();
  moving = false;
  // Cleared whatever the result, so a move is undone at most once; the text below tells how many
  // items stayed in the Trash.
  lastMoved.clear();
  undoBtn->setVisible(false);
  undoBtn->setEnabled(true);
  trashActions->purgeBtn->setEnabled(true);
  trashActions->refresh();
  QString text = undoOutcomeText(run);
  setStatus(text);
  moveOutcome_ = text;
  rescanBtn->setEnabled(!busy);
  // Items put back belong in the list again, so the folder is scanned anew while the undo's
  // outcome stays above the progress.
  if (!busy) startScan();
}

}  // namespace kelvo::ui
