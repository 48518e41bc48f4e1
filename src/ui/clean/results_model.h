#pragma once

#include <functional>
#include <string>
#include <vector>

#include "junk/rules.h"
#include "ui/clean/ticked_model.h"
#include "ui/widgets/util.h"

namespace kelvo::ui {

// The clean view's table over its results and selection, which it only reads. Rows reach the view
// in batches: refresh() announces every row added since the last refresh in one insertion, then
// repaints all in one dataChanged.
class ResultsModel : public TickedModel {
 public:
  enum Column { Check, Path, Rule, Size, Files, ColumnCount };

  ResultsModel(const std::vector<junk::Result>& results, const Selection& sel, const bool& busy,
               QObject* parent);

  void refresh();
  void reset();

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  const std::string* keyAt(int row) const override;

  const std::vector<junk::Result>& results_;
  const Selection& sel_;
  const bool& busy_;
  int shown_ = 0;      // rows the view knows of
  int64_t total_ = 0;  // the rows' sizes together, as of the last refresh
  void addUpSizes();
};

// "最近修改：2026-09-01（106 天前）" for a modification time, as of `now` (both in seconds).
QString modifiedText(int64_t modified, int64_t now);

}  // namespace kelvo::ui
