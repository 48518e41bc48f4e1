// The clean view's results table: how its cells are drawn and ticked, row heights that follow a
// path's wrapped lines, sorting by a column, and the row's context menu.
#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>
#include <QStyledItemDelegate>
#include <algorithm>
#include <cmath>

#include "base/path.h"
#include "ui/clean/clean_tab.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/share_bar.h"

namespace kelvo::ui {

namespace {

constexpr int kPathWidth = 440;    // before the window's width is known
constexpr int kMinPathWidth = 80;  // never fewer characters a line than about this
// Left clear at both sides of a path. PathDelegate draws inside this margin and setRowHeight takes
// it off before counting lines, so both must use the same value or the counted lines stop matching
// the drawn ones.
constexpr int kPad = 4;

// Paths break between any two characters, as long names have no spaces to break at.
class PathDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // The cell is drawn in two steps: the style paints the item with its text taken out, then the
  // text goes on top with a wrap mode of its own. Background and other decoration stay the style's
  // work.
  void paint(QPainter* p, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    QString text = opt.text;
    opt.text.clear();
    opt.widget->style()->drawControl(QStyle::CE_ItemViewItem, &opt, p, opt.widget);
    QTextOption wrap(Qt::AlignLeft | Qt::AlignVCenter);
    wrap.setWrapMode(QTextOption::WrapAnywhere);
    // The painter is the view's, so the pen set here is put back before the method returns.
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
  void paint(QPainter* p, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    // Left set, this flag would make the style draw its own indicator as well as the centred one
    // below.
    cell.features &= ~QStyleOptionViewItem::HasCheckIndicator;
    const QWidget* w = option.widget;
    w->style()->drawControl(QStyle::CE_ItemViewItem, &cell, p, w);
    QStyleOptionButton box;
    box.state = QStyle::State_Enabled |
                (index.data(Qt::CheckStateRole).toInt() == Qt::Checked ? QStyle::State_On
                                                                       : QStyle::State_Off);
    // Only the size of this rectangle counts: the style knows how big its indicator is, and
    // moveCenter then puts it in the middle of the cell.
    QRect r = w->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &box, w);
    r.moveCenter(option.rect.center());
    box.rect = r;
    w->style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, p, w);
  }
  // Toggles when the left button is released or Space is pressed. The change goes through setData,
  // the same way toggleCurrent takes. Presses and double clicks are reported as handled but change
  // nothing; other events are returned as unhandled.
  bool editorEvent(QEvent* e, QAbstractItemModel* model_, const QStyleOptionViewItem&,
                   const QModelIndex& index) override {
    bool click = e->type() == QEvent::MouseButtonRelease &&
                 static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton;
    bool key = e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Space;
    if (!click && !key)
      return e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick;
    bool on = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    return model_->setData(index, on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
  }
};

}  // namespace

void CleanTab::buildTable() {
  model_ = new ResultsModel(results_, sel_, busy_, this);
  // TickedModel::setData only reports a tick. This connection is what puts it into the selection
  // and brings the total up to date.
  connect(model_, &TickedModel::toggled, this, [this](const std::string& path, bool ticked) {
    setSel(path, ticked);
    updateSum();
  });
  table_ = new QTableView;
  table_->setAccessibleName("扫描结果");
  table_->setModel(model_);
  table_->setItemDelegateForColumn(ResultsModel::Check, new CheckDelegate(table_));
  table_->setItemDelegateForColumn(ResultsModel::Path, new PathDelegate(table_));
  table_->setItemDelegateForColumn(ResultsModel::Size, new ShareBarDelegate(table_));
  table_->verticalHeader()->hide();
  table_->setSelectionMode(QAbstractItemView::NoSelection);
  table_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  table_->setWordWrap(false);
  // Tab leaves the table for the buttons below it; Space ticks the current row.
  table_->setTabKeyNavigation(false);
  // WidgetShortcut limits Space to the time when the table itself has the focus. The tick goes to
  // the current row whichever of its columns is current.
  auto* tick =
      new QShortcut(QKeySequence(Qt::Key_Space), table_, nullptr, nullptr, Qt::WidgetShortcut);
  connect(tick, &QShortcut::activated, this, [this] { toggleCurrent(); });
  // Widths by column number. The loop below reads ColumnCount of them, so a column added to the
  // model needs an entry here.
  const int widths[] = {44, kPathWidth, 110, 90, 80};
  for (int c = 0; c < ResultsModel::ColumnCount; ++c) {
    table_->horizontalHeader()->setSectionResizeMode(c, QHeaderView::Fixed);
    table_->setColumnWidth(c, widths[c]);
  }
  // The path takes what the window has left, and no more: the size and the other columns stay in
  // sight in the smallest window, a long path wraps onto more lines instead.
  table_->horizontalHeader()->setSectionResizeMode(ResultsModel::Path, QHeaderView::Stretch);
  // A new width changes how many lines a path takes, so the rows in view are measured again.
  connect(table_->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int column) {
    if (column == ResultsModel::Path) fitVisibleRows();
  });
  table_->horizontalHeader()->setSectionsClickable(true);
  table_->horizontalHeader()->setSortIndicatorShown(true);
  // Set before the signal below is connected, so building the table does not call sortBy.
  table_->horizontalHeader()->setSortIndicator(ResultsModel::Size, Qt::DescendingOrder);
  connect(table_->horizontalHeader(), &QHeaderView::sortIndicatorChanged, this,
          [this](int column, Qt::SortOrder order) { sortBy(column, order); });
  table_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(table_, &QTableView::customContextMenuRequested, this,
          [this](const QPoint& pos) { showRowMenu(pos); });
}

// Lines are the path's width over the usable column width, rounded up. In a column of 440 that is
// 440 - 8 = 432; a path 1000 wide gives 1000 / 432 = 2, and as 1000 > 864 one more, so 3. With a
// text size of 14 the row becomes 14 * 3 * 1.5 + 12 = 75 high.
void CleanTab::setRowHeight(int row, const std::string& path) {
  const QFontMetrics fm(table_->font());
  // The floor keeps the divisor positive however narrow the column gets: a column of 60 counts as
  // 80, not 52.
  const int avail = std::max(table_->columnWidth(ResultsModel::Path) - 2 * kPad, kMinPathWidth);
  const int width = fm.horizontalAdvance(oneLine(qs(path)));
  int lines = width / avail;
  if (width > lines * avail) ++lines;
  QHeaderView* rows = table_->verticalHeader();
  int want = rows->defaultSectionSize();
  if (lines > 1) {
    const int textSize = QFontInfo(table_->font()).pixelSize();
    want = static_cast<int>(std::lround(textSize * lines * 1.5 + 3 * kPad));
  }
  // Resizing a section makes the header signal and the view lay itself out again, so a row that
  // already fits is left alone.
  if (rows->sectionSize(row) != want) rows->resizeSection(row, want);
}

void CleanTab::fitVisibleRows() {
  // A row is needed both in the model, to have a height, and in results_, to have a path; the
  // smaller count is good for both.
  const int count = std::min(model_->rowCount(), static_cast<int>(results_.size()));
  if (count == 0) return;
  int first = std::max(0, table_->rowAt(0));
  // Raising a row can push others out of view, so fit until the shown range stays put.
  for (int pass = 0; pass < 3; ++pass) {
    int last = table_->rowAt(table_->viewport()->height() - 1);
    // rowAt gives -1 when the rows end above the bottom edge, so the range then runs to the last
    // row.
    if (last < 0) last = count - 1;
    for (int row = first; row <= last && row < count; ++row) {
      setRowHeight(row, results_[static_cast<size_t>(row)].Path);
    }
    if (table_->rowAt(table_->viewport()->height() - 1) == last) break;
  }
}

// Null for a row outside the list, which includes the -1 that Qt gives for no row. The pointer is
// good only until results_ changes.
const junk::Result* CleanTab::resultAt(int row) const {
  if (row < 0 || row >= static_cast<int>(results_.size())) return nullptr;
  return &results_[static_cast<size_t>(row)];
}

void CleanTab::toggleCurrent() {
  int row = table_->currentIndex().row();
  const junk::Result* r = resultAt(row);
  if (!r) return;
  bool ticked = sel_.count(r->Path) > 0;
  // The new state is worked out from sel_, then sent through setData so that the selection, the
  // total and the drawn box change together, as with a click.
  model_->setData(model_->index(row, ResultsModel::Check), ticked ? Qt::Unchecked : Qt::Checked,
                  Qt::CheckStateRole);
}

void CleanTab::sortBy(int column, Qt::SortOrder order) {
  if (busy_ || column == ResultsModel::Check) return;
  // Gives a number for the numeric columns and a string pointer for the others; the pointer being
  // set tells the comparison below which half to use. It points into the row, so no text is
  // copied.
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
  std::stable_sort(results_.begin(), results_.end(),
                   [&](const junk::Result& a, const junk::Result& b) {
                     // Descending swaps the arguments instead of negating the result. Negated, two
                     // equal rows would each come before the other, which std::stable_sort does
                     // not allow; swapped, equal rows keep their order.
                     return order == Qt::AscendingOrder ? before(a, b) : before(b, a);
                   });
  model_->reset();
  fitVisibleRows();
}

void CleanTab::showRowMenu(const QPoint& pos) {
  int row = table_->rowAt(pos.y());
  if (!resultAt(row)) return;
  // popup() returns at once, so the menu outlives this call and deletes itself when closed. Its
  // actions keep the row number, not a pointer that a changed list would leave dangling, and look
  // the row up again when chosen.
  auto* menu = new QMenu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->addAction("在文件管理器中打开", this, [this, row] { openParentOf(row); });
  menu->addAction("复制路径", this, [this, row] { copyPathOf(row); });
  menu->popup(table_->viewport()->mapToGlobal(pos));
}

void CleanTab::openParentOf(int row) {
  const junk::Result* r = resultAt(row);
  if (!r) return;
  QString folder = qs(base::path::parent(r->Path));
  // A false result is the only sign that nothing could open the folder; the dialog then shows the
  // folder and points to copying the path instead.
  if (openUrl_(QUrl::fromLocalFile(folder))) return;
  dialogs::warning(win_, "无法打开文件管理器",
                   "没有找到可以打开文件夹的文件管理器。\n文件夹：" + oneLine(folder) +
                       "\n\n可以用「复制路径」复制路径后自行打开。");
}

void CleanTab::copyPathOf(int row) {
  if (const junk::Result* r = resultAt(row)) QGuiApplication::clipboard()->setText(qs(r->Path));
}

}  // namespace kelvo::ui
