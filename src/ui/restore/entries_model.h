#pragma once

#include <QAbstractTableModel>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "backup/restore.h"

namespace kelvo::ui {

// The entries of the backup as it stood at one date, each with where that version lies.
using Entries = std::vector<backup::AsOfEntry>;

// The rows of `all` whose path holds `query` (ASCII letters in either case), in order; every row
// for an empty query. Gives up, with what it has, once `generation` no longer equals `mine`: a
// newer query has come.
std::vector<uint32_t> matchingRows(const Entries& all, const std::string& query,
                                   const std::atomic<uint64_t>& generation, uint64_t mine);

// The backup as it stood at one date, or those of its entries that a search found. The entries
// are shared with the search that runs on another thread and never change once loaded.
class EntriesModel : public QAbstractTableModel {
 public:
  enum Column { Path, Size, Modified, ColumnCount };

  explicit EntriesModel(QObject* parent);

  // All of `entries`, shown.
  void setEntries(std::shared_ptr<const Entries> entries);
  // Only the rows of the entries at `rows`.
  void setRows(std::vector<uint32_t> rows);
  void clear();

  const std::shared_ptr<const Entries>& entries() const { return all_; }
  // The entry of a shown row; null outside the table.
  const backup::AsOfEntry* entryAt(int row) const;
  // How the tool tip names the run that holds an entry's version ("" is the current backup).
  void setRunTitles(std::function<QString(const std::string& run)> titleOf) {
    titleOf_ = std::move(titleOf);
  }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  QVariant goneData(const backup::AsOfEntry& e, int column, int role) const;

  std::shared_ptr<const Entries> all_;
  std::vector<uint32_t> rows_;
  std::function<QString(const std::string&)> titleOf_;
};

// "文件夹", "链接" or the size of a file.
QString sizeText(const backup::VersionEntry& e);

}  // namespace kelvo::ui
