/*
 * Presents the caches found as table rows, each with a tick, its share of the total size and the
 * way it will be cleaned. It keeps no copy of the rows or ticks, only references to the owner's,
 * so the owner changes them first and then calls reset(), which renews the row count and the total
 * that sizes are measured against. data() answers the special roles cell by cell and leaves the
 * plain words to text().
 */
#include "ui/clean/caches_model.h"

#include <QDateTime>
#include <QFont>

#include "ui/widgets/share_bar.h"
#include "words/caches.h"

namespace kelvo::ui {

QString useText(const caches::Found& c, int64_t now) {
  QString last = qs(words::lastUsed(c.Modified, now));
  return c.Use == caches::Use::InUse ? "正在使用 · " + last : last;
}

CachesModel::CachesModel(const std::vector<caches::Found>& rows, const Selection& sel,
                         QObject* parent)
    : TickedModel({"", "工具", "位置", "大小", "文件数", "使用情况", "清理方式"},
                  "勾选要清理的缓存", parent),
      rows_(rows),
      sel_(sel) {}

void CachesModel::reset() {
  beginResetModel();
  // Kept apart from rows_.size(): the owner has replaced the rows before this call, and up to here
  // the view was still told the old count.
  shown_ = static_cast<int>(rows_.size());
  total_ = 0;
  for (const caches::Found& c : rows_) total_ += c.Size;
  endResetModel();
}

int CachesModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : shown_;
}

QVariant CachesModel::text(const caches::Found& c, int column) const {
  switch (column) {
    case Tool:
      return qs(c.Row.Tool);
    case Place:
      return oneLine(qs("~/" + c.Row.Place));
    case Size:
      return humanBytes(c.Size);
    case Files:
      return QString::number(c.Files);
    case Use:
      return useText(c, QDateTime::currentSecsSinceEpoch());
    case Method:
      return qs(words::cacheMethod(c));
    default:
      return {};
  }
}

QVariant CachesModel::data(const QModelIndex& index, int role) const {
  // The bound is the live vector, which may already be shorter than the count the view knows.
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
  const caches::Found& c = rows_[static_cast<size_t>(index.row())];
  const bool ticked = sel_.count(c.Path) > 0;
  if (role == Qt::CheckStateRole && index.column() == Check) {
    return ticked ? Qt::Checked : Qt::Unchecked;
  }
  if (role == Qt::TextAlignmentRole && (index.column() == Size || index.column() == Files)) {
    return QVariant(Qt::AlignRight | Qt::AlignVCenter);
  }
  if (role == Qt::ToolTipRole && index.column() == Place) return oneLine(qs(c.Path));
  if (role == Qt::FontRole && index.column() == Use && c.Use == caches::Use::InUse) {
    QFont bold;
    bold.setBold(true);
    return bold;
  }
  if (role == Qt::AccessibleTextRole && index.column() == Check) {
    return QString(ticked ? "已勾选 " : "未勾选 ") + oneLine(qs(caches::Label(c)));
  }
  // Has to come before the fallback below, which would turn kShareRole away and read the size out
  // without its share.
  if (index.column() == Size) {
    if (role == kShareRole) return shareOf(c.Size, total_);
    if (role == Qt::AccessibleTextRole) return sizeWithShare(c.Size, total_);
  }
  if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole) return {};
  return text(c, index.column());
}

// The pointer goes into rows_ itself and holds only until the owner replaces them.
const std::string* CachesModel::keyAt(int row) const {
  if (row < 0 || row >= static_cast<int>(rows_.size())) return nullptr;
  return &rows_[static_cast<size_t>(row)].Path;
}

}  // namespace kelvo::ui
