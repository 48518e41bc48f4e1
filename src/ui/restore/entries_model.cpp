/*
 * Shows a shared, unchanging list of entries through rows_, a list of indices into it. A search on
 * another thread can compute new indices with matchingRows() and hand them to setRows() without
 * copying an entry. Each view row goes through entryAt(), which maps it to its entry, and data()
 * turns that into text.
 */
#include "ui/restore/entries_model.h"

#include <sys/stat.h>

#include <QDateTime>
#include <QFont>
#include <algorithm>
#include <numeric>

#include "ui/widgets/util.h"

namespace kelvo::ui {

namespace {

char lowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The query must already be lower case, since only the text is folded here. Bytes outside A to Z
// compare as they are, so "docs" finds "Docs/a.txt", while "É" and "é" stay different.
bool holds(const std::string& text, const std::string& lowerQuery) {
  auto at = std::search(text.begin(), text.end(), lowerQuery.begin(), lowerQuery.end(),
                        [](char a, char b) { return lowerAscii(a) == b; });
  return at != text.end();
}

// How many rows are looked at between two checks for a newer query.
constexpr size_t kCheckEvery = 4096;

}  // namespace

std::vector<uint32_t> matchingRows(const Entries& all, const std::string& query,
                                   const std::atomic<uint64_t>& generation, uint64_t mine) {
  std::vector<uint32_t> rows;
  if (query.empty()) {
    rows.resize(all.size());
    std::iota(rows.begin(), rows.end(), 0u);
    return rows;
  }
  std::string lower = query;
  std::transform(lower.begin(), lower.end(), lower.begin(), lowerAscii);
  for (size_t i = 0; i < all.size(); ++i) {
    // Looks at rows 0, 4096, 8192 and so on, so a search already outdated when it starts returns
    // nothing. Relaxed order is enough: the number only says when to stop and guards no other
    // data.
    if (i % kCheckEvery == 0 && generation.load(std::memory_order_relaxed) != mine) break;
    if (holds(all[i].Entry.Rel, lower)) rows.push_back(static_cast<uint32_t>(i));
  }
  return rows;
}

QString sizeText(const backup::VersionEntry& e) {
  if (S_ISDIR(e.Mode)) return QStringLiteral("文件夹");
  if (S_ISLNK(e.Mode)) return QStringLiteral("链接");
  return humanBytes(e.Size);
}

EntriesModel::EntriesModel(QObject* parent) : QAbstractTableModel(parent) {}

// rows_ is rebuilt along with all_, because old indices may point past the end of the new list; a
// null list leaves no rows.
void EntriesModel::setEntries(std::shared_ptr<const Entries> entries) {
  beginResetModel();
  all_ = std::move(entries);
  rows_.resize(all_ ? all_->size() : 0);
  std::iota(rows_.begin(), rows_.end(), 0u);
  endResetModel();
}

// The rows must have been found in the entries now held: entryAt() checks the row number, but not
// the index stored there. Results from a list since replaced must not be passed in.
void EntriesModel::setRows(std::vector<uint32_t> rows) {
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

void EntriesModel::clear() {
  setEntries(nullptr);
}

const backup::AsOfEntry* EntriesModel::entryAt(int row) const {
  if (!all_ || row < 0 || static_cast<size_t>(row) >= rows_.size()) return nullptr;
  return &(*all_)[rows_[static_cast<size_t>(row)]];
}

int EntriesModel::rowCount(const QModelIndex& parent) const {
  // A valid parent is a cell, and the cells of a table have no children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int EntriesModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : ColumnCount;
}

// An entry whose version went with a deleted date: its path, and why nothing more is known.
QVariant EntriesModel::goneData(const backup::AsOfEntry& e, int column, int role) const {
  if (role == Qt::ToolTipRole && column == Path) {
    return oneLine(qs(e.Entry.Rel)) + "\n已随删除的历史版本一起删除，不能再恢复";
  }
  if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole) return {};
  switch (column) {
    case Path:
      return oneLine(qs(e.Entry.Rel));
    case Size:
      return QStringLiteral("已删除");
    default:
      return QStringLiteral("—");
  }
}

QVariant EntriesModel::data(const QModelIndex& index, int role) const {
  const backup::AsOfEntry* at = entryAt(index.row());
  if (!at) return {};
  const backup::VersionEntry* e = &at->Entry;
  // Comes before the test for Gone, so that the size column is aligned alike for deleted entries.
  if (role == Qt::TextAlignmentRole && index.column() == Size) {
    return QVariant(Qt::AlignRight | Qt::AlignVCenter);
  }
  if (at->Gone) return goneData(*at, index.column(), role);
  if (role == Qt::ToolTipRole && index.column() == Path) {
    // An empty Version means the current backup holds this same version. Otherwise the run is
    // named by its title, or by its raw name where no titleOf_ was set.
    QString where = at->Version.empty()
                        ? QStringLiteral("与当前备份中的相同")
                        : "此版本取自「" + (titleOf_ ? titleOf_(at->Version) : qs(at->Version)) +
                              "」保留的旧版本";
    return oneLine(qs(e->Rel)) + "\n" + where;
  }
  if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole) return {};
  switch (index.column()) {
    case Path:
      return oneLine(qs(e->Rel));
    case Size:
      return sizeText(*e);
    case Modified:
      return QDateTime::fromSecsSinceEpoch(e->Modified).toString("yyyy-MM-dd HH:mm");
    default:
      return {};
  }
}

QVariant EntriesModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal) return {};
  if (role == Qt::FontRole) {
    QFont bold;
    bold.setBold(true);
    return bold;
  }
  if (role != Qt::DisplayRole) return {};
  static const char* const titles[] = {"路径", "大小", "修改时间"};
  // The titles follow the order of the Column enum and must change with it.
  return section >= 0 && section < ColumnCount ? QString::fromUtf8(titles[section]) : QVariant();
}

}  // namespace kelvo::ui
