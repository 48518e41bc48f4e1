#pragma once

#include <QAbstractTableModel>
#include <functional>
#include <string>
#include <vector>

#include "junk/rules.h"
#include "ui/widgets/util.h"

namespace kelvo::ui {

// The clean view's table over its results and selection, which it only reads. Rows reach the view
// in batches: refresh() announces every row added since the last refresh in one insertion, then
// repaints all in one dataChanged.
class ResultsModel : public QAbstractTableModel {
 public:
  enum Column { Check, Path, Rule, Size, Files, ColumnCount };

  ResultsModel(const std::vector<junk::Result>& results, const Selection& sel, const bool& busy,
               QObject* parent);

  // Called when the user ticks or unticks a row's box.
  std::function<void(const std::string& path, bool ticked)> onToggle;

  void refresh();
  void reset();

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  const std::vector<junk::Result>& results_;
  const Selection& sel_;
  const bool& busy_;
  int shown_ = 0;  // rows the view knows of
};

// "最近修改：2026-09-01（106 天前）" for a modification time, as of `now` (both in seconds).
QString modifiedText(int64_t modified, int64_t now);

}  // namespace kelvo::ui
