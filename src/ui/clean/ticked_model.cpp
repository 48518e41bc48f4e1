/*
 * Serves what ticked tables have in common: column titles, a check box in the first column and the
 * reporting of ticks. No tick is stored here: setData gets the row's key from the subclass through
 * keyAt and passes it on with toggled, and the owner of the selection keeps it.
 */
#include "ui/clean/ticked_model.h"

#include <QFont>

namespace kelvo::ui {

TickedModel::TickedModel(std::vector<QString> titles, QString tickTip, QObject* parent)
    : QAbstractTableModel(parent), titles_(std::move(titles)), tickTip_(std::move(tickTip)) {}

int TickedModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(titles_.size());
}

bool TickedModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  const std::string* key = index.isValid() ? keyAt(index.row()) : nullptr;
  if (role != Qt::CheckStateRole || index.column() != 0 || !key) return false;
  bool ticked = value.value<Qt::CheckState>() == Qt::Checked;
  // The owner has to hear of the tick first: dataChanged makes the view read the state again, and
  // in the other order it would still find the old one.
  emit toggled(*key, ticked);
  emit dataChanged(index, index, {Qt::CheckStateRole});
  return true;
}

Qt::ItemFlags TickedModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled;
  if (index.column() == 0) f |= Qt::ItemIsUserCheckable;
  return f;
}

QVariant TickedModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal) return {};
  if (role == Qt::FontRole) {
    QFont bold;
    bold.setBold(true);
    return bold;
  }
  // The tick column has no title to show, so its tooltip and accessible text say what the ticks
  // do.
  if (section == 0 && (role == Qt::AccessibleTextRole || role == Qt::ToolTipRole)) return tickTip_;
  if (role != Qt::DisplayRole) return {};
  return section >= 0 && section < static_cast<int>(titles_.size())
             ? QVariant(titles_[static_cast<size_t>(section)])
             : QVariant();
}

}  // namespace kelvo::ui
