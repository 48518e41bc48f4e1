#pragma once

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "config/config.h"
#include "drives/drives.h"

namespace kelvo::ui {

class backupTab;

// Backs up by itself when the remembered drive is plugged in while Kelvo runs: a notice in the
// backup view counts down (with "取消"), then the remembered backup starts. Once per plug-in,
// never while other work runs, never with an incomplete definition. Also owns the two check
// boxes "插入备份盘时自动备份" and "登录时启动".
class AutoBackup : public QObject {
 public:
  // `busy` tells whether a backup or a move is under way.
  AutoBackup(backupTab* tab, config::Config& cfg, std::function<bool()> busy);

  void drivesChanged(const std::vector<drives::Drive>& list);
  void cancelCountdown();
  bool counting() const { return timer_.isActive(); }

  int countdownSeconds = 10;
  std::function<void()> onOptionChanged;  // after either check box changed the settings
  QFrame* notice;
  QLabel* noticeLabel;
  QPushButton* noticeBtn;  // "取消" while counting down, "关闭" otherwise
  QCheckBox* autoCheck;
  QCheckBox* loginCheck;

 private:
  void buildNotice();
  void buildChecks();
  void plugged(const drives::Drive& d);
  void tick();
  void fire();
  void say(const QString& text, const char* button);
  void setLoginStart(bool on);

  backupTab* tab_;
  config::Config& cfg_;
  std::function<bool()> busy_;
  QTimer timer_;
  int left_ = 0;
  std::string mount_;  // the remembered drive's mount as last seen; "" while it is not plugged in
  QString name_;
};

}  // namespace kelvo::ui
