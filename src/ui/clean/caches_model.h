#pragma once

#include <functional>
#include <string>
#include <vector>

#include "caches/caches.h"
#include "ui/clean/ticked_model.h"
#include "ui/widgets/util.h"

namespace kelvo::ui {

// The "全局缓存" table over the caches found and their selection (by folder), which it only reads.
class CachesModel : public TickedModel {
 public:
  enum Column { Check, Tool, Place, Size, Files, Use, Method, ColumnCount };

  CachesModel(const std::vector<caches::Found>& rows, const Selection& sel, QObject* parent);

  // The rows were replaced, or their ticks changed.
  void reset();

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  const std::string* keyAt(int row) const override;
  QVariant text(const caches::Found& c, int column) const;

  const std::vector<caches::Found>& rows_;
  const Selection& sel_;
  int shown_ = 0;
  int64_t total_ = 0;  // the rows' sizes together, as of the last reset
};

// "正在使用 · 最近使用：今天" or "最近使用：3 天前", as of `now` (seconds since the epoch).
QString useText(const caches::Found& c, int64_t now);

}  // namespace kelvo::ui
