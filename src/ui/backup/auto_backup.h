#pragma once

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/config.h"
#include "drives/drives.h"
#include "ui/backup/plug_in.h"
#include "ui/desktop/desktop_services.h"

namespace kelvo::ui {

class BackupTab;
class AutoBackupOptions;

// The remembered backup by itself: when its drive is plugged in, or every hour or every day while
// its drive is connected (a run missed while the drive was out at its next plug-in); never on a
// battery below 20 % or while other heavy work runs. Every start is announced by a countdown that
// can be cancelled: in the backup view, and where the view is not in sight as a desktop
// notification with "立即备份" and "取消" (the window is shown where the desktop has none); the
// tray's tool tip counts down too. Also says how old the last backup is, reminds once a day when
// it grows too old, reads the backup back once a month while its drive is connected (saying only
// the damage it finds), and owns the row of its options.
class AutoBackup : public QObject {
  Q_OBJECT

 public:
  // `busy` tells whether a backup, a scan, a move or another heavy task is under way.
  AutoBackup(BackupTab* tab, config::Config& cfg, std::function<bool()> busy);

  // After each event of the mount watch, with the drives as they are now.
  void mountEvent(const std::vector<drives::Drive>& list);
  // The schedule, the reminder and the age of the last backup; once a minute by its timer.
  void check();
  // A run of the view has ended (its record is in the settings).
  void runEnded();
  // "立即备份": the countdown cut short, or a run started at once.
  void startNow();
  void cancelCountdown();
  bool counting() const { return timer_.isActive(); }
  // "上次备份：3 小时前（成功）", "从未备份"; "" with nothing remembered.
  QString lastRunText() const;
  // The row of its options in the backup view.
  AutoBackupOptions* options() const { return options_; }

  // Tests shorten the countdown and give the power supply of their own.
  void setCountdownSeconds(int seconds) { countdownSeconds_ = seconds; }
  void setPowerSource(std::function<desktop::Power()> power) { power_ = std::move(power); }
  // The notice over the log, for tests.
  QFrame* notice() const { return notice_; }
  QLabel* noticeLabel() const { return noticeLabel_; }
  QPushButton* noticeButton() const {
    return noticeBtn_;
  }  // "取消" while counting down, "关闭" otherwise

 signals:
  // Where no notification can take the countdown, the window must show it.
  void windowWanted();
  void toolTipChanged(const QString& text);  // the tray's tool tip
  void optionChanged();                      // after the schedule or the login item changed

 private:
  enum class Why { PlugIn, Schedule };
  // Whether the user sees the backup view now; else the countdown goes to the desktop.
  bool inSight() const;
  void buildNotice();
  void buildRow();
  // The schedule changed in the options row: a wait for a cancelled run starts over.
  void applySchedule(config::Schedule s);
  void saveSettings();
  // The remembered destination can be written now (its drive connected, or a plain folder).
  bool reachable() const;
  QString driveName() const;
  // Why nothing may start now ("另一项任务正在进行", "电池电量低于 20%"); "" when it may.
  QString holdBack() const;
  void plugged();
  void countDown(Why why);
  void tick();
  void fire();
  void stopCountdown();
  void remind(std::time_t now);
  // The monthly verify, when it is due and nothing else runs.
  void verifyIfDue(std::time_t now);
  bool restoreWindowVerifies() const;
  void damageFound(const QString& summary);
  void showLastRun();
  void say(const QString& text, const char* button);

  BackupTab* tab_;
  int countdownSeconds_ = 10;
  std::function<desktop::Power()> power_ = desktop::power;
  QFrame* notice_;
  QLabel* noticeLabel_;
  QPushButton* noticeBtn_;
  desktop::ActionNotice* countdownNotice_;
  desktop::ActionNotice* reminderNotice_;
  desktop::ActionNotice* damageNotice_;
  AutoBackupOptions* options_;
  config::Config& cfg_;
  std::function<bool()> busy_;
  PlugIns plugIns_;
  QTimer timer_;    // the countdown, once a second
  QTimer minutes_;  // check(), once a minute
  int left_ = 0;
  Why why_ = Why::PlugIn;
  bool notified_ = false;      // this countdown is on the desktop
  std::time_t notBefore_ = 0;  // a scheduled run the user cancelled waits a whole interval
  std::time_t verifyNotBefore_ = 0;  // a monthly verify that did not finish waits a day
};

}  // namespace kelvo::ui
