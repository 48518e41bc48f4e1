#pragma once

#include <QStyledItemDelegate>
#include <QString>
#include <cstdint>

namespace kelvo::ui {

// The role under which a size cell gives its row's share of the whole, from 0 to 1.
inline constexpr int kShareRole = Qt::UserRole + 40;

// `part` of `whole`, from 0 to 1; 0 for an empty whole.
double shareOf(int64_t part, int64_t whole);
// "占 34%", "占不到 1%" for a share above nothing that rounds to none.
QString shareText(double share);
// "可释放 3.2 GiB（12 项，已选 1.1 GiB）": `count` rows of `total` bytes, `chosen` of them ticked;
// "" for no rows.
QString spaceSummary(int count, int64_t total, int64_t chosen);
// What a screen reader reads for a size cell: "1.1 GiB，占 34%".
QString sizeWithShare(int64_t bytes, int64_t whole);

// Draws a cell as the view would, with a bar under its text (the cell a strip taller for it) as long as the cell's share (the
// kShareRole) of its width. In the palette's highlight colour: it follows a light or dark theme,
// and the text above it keeps its own colours.
class ShareBarDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void paint(QPainter* p, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
};

}  // namespace kelvo::ui
