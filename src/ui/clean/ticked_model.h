#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <string>
#include <vector>

namespace kelvo::ui {

// A table whose first column ticks its rows, each known by a key (its path); the view that owns
// the selection is told of every tick and keeps it. The headers are bold.
class TickedModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  int columnCount(const QModelIndex& parent = {}) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 signals:
  // The user ticked or unticked a row's box.
  void toggled(const std::string& key, bool ticked);

 protected:
  // `titles`: the columns' headers, the ticks' first and empty; `tickTip`: what the ticks do.
  TickedModel(std::vector<QString> titles, QString tickTip, QObject* parent);
  // The key of row `row`, or null when there is no such row (any more).
  virtual const std::string* keyAt(int row) const = 0;

 private:
  std::vector<QString> titles_;
  QString tickTip_;
};

}  // namespace kelvo::ui
