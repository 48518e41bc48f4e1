#pragma once

#include <QObject>
#include <QString>
#include <QSystemTrayIcon>

class QWidget;

namespace kelvo::ui::desktop {

// The tray icon that keeps Kelvo running with its window closed, while the remembered backup runs
// by itself and the desktop offers a tray.
class Tray : public QObject {
  Q_OBJECT

 public:
  explicit Tray(QWidget* window);

  // Shows or hides the icon; the program then ends with its window only without one.
  void update(bool wanted);
  bool active() const { return icon_ && icon_->isVisible(); }
  // A balloon message, where notifications have no service of their own.
  void message(const QString& title, const QString& body);
  // What the icon says when pointed at; kept for an icon shown later.
  void setToolTip(const QString& text);
  const QString& toolTip() const { return toolTip_; }

 signals:
  // "退出" in its menu: the program ends as closing the window would without a tray.
  void quitRequested();

 private:
  QWidget* window_;
  QSystemTrayIcon* icon_ = nullptr;
  QString toolTip_ = "Kelvo";
};

}  // namespace kelvo::ui::desktop
