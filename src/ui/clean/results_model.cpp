/*
 * Presents the clean view's finds as table rows, reading the owner's results, selection and busy
 * flag by reference and keeping only a row count and a size total of its own. The owner changes
 * its data first and then calls refresh() for additions and new ticks, or reset() for a replaced
 * list; until then the view still goes by the old count. Cell texts, check states and size shares
 * are worked out on request from the current data.
 */
#include "ui/clean/results_model.h"

#include <QDateTime>

#include "ui/widgets/share_bar.h"
#include <algorithm>

namespace kelvo::ui {

QString modifiedText(int64_t modified, int64_t now) {
  QDate day = QDateTime::fromSecsSinceEpoch(modified).date();
  // Whole periods of 24 hours, not calendar days: a change 20 hours ago gives 72000 / 86400 = 0,
  // even if its date is yesterday. A time in the future also counts as 0.
  int64_t days = std::max<int64_t>(0, (now - modified) / 86400);
  return QString("最近修改：%1（%2 天前）").arg(day.toString("yyyy-MM-dd")).arg(days);
}

// The three references are kept, so what they refer to must outlive the model. The titles follow
// the order of Column.
ResultsModel::ResultsModel(const std::vector<junk::Result>& results, const Selection& sel,
                           const bool& busy, QObject* parent)
    : TickedModel({"", "路径", "规则", "大小", "文件数"}, "勾选要移到废纸篓的项目", parent),
      results_(results),
      sel_(sel),
      busy_(busy) {}

void ResultsModel::reset() {
  beginResetModel();
  shown_ = static_cast<int>(results_.size());
  addUpSizes();
  endResetModel();
}

void ResultsModel::refresh() {
  int now = static_cast<int>(results_.size());
  // Fewer rows than the view knows cannot be told as an insertion, so the table is rebuilt.
  if (now < shown_) return reset();
  addUpSizes();
  if (now > shown_) {
    // With 40 rows shown and 55 found, this announces rows 40 to 54. shown_ must change between
    // the begin and end calls, as rowCount() reports it.
    beginInsertRows({}, shown_, now - 1);
    shown_ = now;
    endInsertRows();
  }
  // Old rows are repainted too: a larger total changes their shares, and ticks may have changed.
  if (shown_ > 0) emit dataChanged(index(0, 0), index(shown_ - 1, ColumnCount - 1));
}

void ResultsModel::addUpSizes() {
  total_ = 0;
  for (const junk::Result& r : results_) total_ += r.Size;
}

int ResultsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : shown_;
}

QVariant ResultsModel::data(const QModelIndex& index, int role) const {
  // The view may ask for a row that a new scan has just taken away.
  if (!index.isValid() || index.row() >= static_cast<int>(results_.size())) return {};
  const junk::Result& r = results_[static_cast<size_t>(index.row())];
  if (role == Qt::CheckStateRole && index.column() == Check) {
    return sel_.count(r.Path) ? Qt::Checked : Qt::Unchecked;
  }
  // Covers Size and Files, which come last in Column; a column added after them would be
  // right-aligned as well.
  if (role == Qt::TextAlignmentRole && index.column() >= Size) {
    return QVariant(Qt::AlignRight | Qt::AlignVCenter);
  }
  if (role == Qt::ToolTipRole && index.column() == Path && r.Modified > 0) {
    return modifiedText(r.Modified, QDateTime::currentSecsSinceEpoch());
  }
  if (role == Qt::AccessibleTextRole && index.column() == Check) {
    return QString(sel_.count(r.Path) ? "已勾选 " : "未勾选 ") + oneLine(qs(r.Path));
  }
  // During a scan a size of 0 is taken as not measured yet and shown as "…"; once the scan has
  // ended, 0 is shown as a real size.
  const bool measured = !(busy_ && r.Size == 0);
  if (index.column() == Size && measured) {
    if (role == kShareRole) return shareOf(r.Size, total_);
    if (role == Qt::AccessibleTextRole) return sizeWithShare(r.Size, total_);
  }
  if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole) return {};
  switch (index.column()) {
    case Path:
      return oneLine(qs(r.Path));
    case Rule:
      return oneLine(qs(r.Rule));
    case Size:
      return measured ? humanBytes(r.Size) : QStringLiteral("…");
    case Files:
      return QString::number(r.Files);
    default:
      return {};
  }
}

const std::string* ResultsModel::keyAt(int row) const {
  if (row < 0 || row >= static_cast<int>(results_.size())) return nullptr;
  return &results_[static_cast<size_t>(row)].Path;
}

}  // namespace kelvo::ui
