#pragma once

#include <QString>
#include <QWidget>

#include "config/config.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QSpinBox;

namespace kelvo::ui {

// The row of the remembered backup's options in the backup view: when it runs by itself, the
// login item that starts Kelvo in the tray, the daily reminder, the monthly verify, and the age
// of its last run.
// Each change is written to the settings at once; the row says what changed through its signals.
class AutoBackupOptions : public QWidget {
  Q_OBJECT

 public:
  AutoBackupOptions(config::Config& cfg, QWidget* parent = nullptr);

  // `last`: the age of the last backup, "" with nothing remembered; `what`: the backup, as its tip.
  // The reminder is offered only while the backup runs by itself.
  void showLastRun(const QString& last, const QString& what);

  // For tests, which drive the row as a user would.
  QComboBox* scheduleBox() const { return scheduleBox_; }  // "插入时", "每小时", "每天", "关闭"
  QCheckBox* loginCheck() const { return loginCheck_; }
  QCheckBox* remindCheck() const { return remindCheck_; }
  QSpinBox* remindDays() const { return remindDays_; }
  QCheckBox* verifyCheck() const { return verifyCheck_; }
  QLabel* lastLabel() const { return lastLabel_; }

 signals:
  void scheduleChanged(config::Schedule s);
  void startAtLoginChanged(bool on);
  void reminderChanged();
  // The settings file could not be written; `message` says why.
  void saveFailed(const QString& message);

 private:
  void chooseSchedule(config::Schedule s);
  void chooseLoginStart(bool on);
  void save();

  config::Config& cfg_;
  QComboBox* scheduleBox_;
  QCheckBox* loginCheck_;
  QCheckBox* remindCheck_;
  QSpinBox* remindDays_;
  QCheckBox* verifyCheck_;
  QLabel* lastLabel_;
};

}  // namespace kelvo::ui
