/*
 * Computes what share of a whole a size is, puts it into words and paints it as a thin bar in an
 * item view's cell. The model hands the share over under kShareRole; cells without one are left to
 * the base delegate. sizeHint() adds the strip that paint() then keeps clear of text, so both must
 * use kBarSpace.
 */
#include "ui/widgets/share_bar.h"

#include <QApplication>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "ui/widgets/util.h"

namespace kelvo::ui {

double shareOf(int64_t part, int64_t whole) {
  if (whole <= 0 || part <= 0) return 0;
  // Divided as doubles, since integers would give 0 for 34 of 100; a part larger than the whole is
  // capped at 1.
  return std::min(1.0, static_cast<double>(part) / static_cast<double>(whole));
}

QString shareText(double share) {
  // 0.004 rounds to 0 and gets the "less than 1%" wording, while 0.006 rounds to 1.
  const long percent = std::lround(share * 100);
  if (percent == 0 && share > 0) return "占不到 1%";
  return QString("占 %1%").arg(percent);
}

QString sizeWithShare(int64_t bytes, int64_t whole) {
  return humanBytes(bytes) + "，" + shareText(shareOf(bytes, whole));
}

QString spaceSummary(int count, int64_t total, int64_t chosen) {
  if (count == 0) return "";
  return QString("可释放 %1（%2 项，已选 %3）").arg(humanBytes(total)).arg(count).arg(humanBytes(chosen));
}

namespace {

constexpr int kBarHeight = 3;
constexpr int kBarSpace = kBarHeight + 2;  // below the cell's text: the bar never crosses it

}  // namespace

QSize ShareBarDelegate::sizeHint(const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
  QSize size = QStyledItemDelegate::sizeHint(option, index);
  if (index.data(kShareRole).isValid()) size.rheight() += kBarSpace;
  return size;
}

void ShareBarDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
  const QVariant share = index.data(kShareRole);
  if (!share.isValid()) return QStyledItemDelegate::paint(p, option, index);
  // The background the whole cell, the text above the bar's strip.
  QStyleOptionViewItem cell = option;
  initStyleOption(&cell, index);
  const QString text = cell.text;
  // The first pass draws the cell without text over its full height, so the background and
  // selection also cover the bar's strip.
  cell.text.clear();
  const QWidget* w = option.widget;
  QStyle* style = w ? w->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &cell, p, w);
  QStyleOptionViewItem above = option;
  initStyleOption(&above, index);
  // In a cell with rows 0 to 24 the text may use rows 0 to 19, and the bar takes 20 to 22.
  above.rect.setBottom(above.rect.bottom() - kBarSpace);
  // The second pass must not paint a background again over the first, so everything that would
  // cause one is switched off.
  above.backgroundBrush = Qt::NoBrush;
  above.features &= ~QStyleOptionViewItem::Alternate;
  above.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus | QStyle::State_MouseOver);
  // With the selected state removed, the style would pick the normal text colour, so the
  // highlighted one is put in its place.
  if (option.state & QStyle::State_Selected) {
    above.palette.setBrush(QPalette::Text, option.palette.brush(QPalette::HighlightedText));
  }
  style->drawControl(QStyle::CE_ItemViewItem, &above, p, w);

  const double part = std::clamp(share.toDouble(), 0.0, 1.0);
  // In a cell 100 pixels wide the strip is 94, so a share of 0.34 gives a bar of 32 pixels and
  // 0.001 gives the minimum of 2.
  const QRect strip = option.rect.adjusted(3, 0, -3, -2);
  // A share above nothing is never drawn as nothing.
  const int width = part > 0 ? std::max(2, static_cast<int>(std::lround(strip.width() * part))) : 0;
  if (width == 0) return;
  // QRect::bottom() is the last row inside the rectangle, hence the + 1.
  QRect bar(strip.left(), strip.bottom() - kBarHeight + 1, width, kBarHeight);
  if (option.direction == Qt::RightToLeft) bar.moveRight(strip.right());
  const QPalette::ColorGroup group =
      option.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
  // On a chosen row the highlight is the background: the bar takes the chosen text's colour.
  const QPalette::ColorRole role =
      option.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Highlight;
  p->fillRect(bar, option.palette.brush(group, role));
}

}  // namespace kelvo::ui
