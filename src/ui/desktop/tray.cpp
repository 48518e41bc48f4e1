/*
 * Creates the tray icon when it is first wanted and afterwards only shows or hides it. The same
 * decision sets whether closing the last window ends the program, so a window is not closed into a
 * tray that isn't there.
 */
#include "ui/desktop/tray.h"

#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QWidget>

namespace kelvo::ui::desktop {

Tray::Tray(QWidget* window) : QObject(window), window_(window) {}

void Tray::update(bool wanted) {
  bool show = wanted && QSystemTrayIcon::isSystemTrayAvailable();
  if (show && !icon_) {
    icon_ = new QSystemTrayIcon(QIcon::fromTheme("dev.kelvo.Kelvo", QIcon(":/dev.kelvo.Kelvo.png")),
                                this);
    // Takes over a text set before the icon existed.
    icon_->setToolTip(toolTip_);
    auto* menu = new QMenu(window_);
    menu->addAction("打开 Kelvo", window_, [this] {
      window_->showNormal();
      window_->raise();
      window_->activateWindow();
    });
    menu->addAction("退出", this, &Tray::quitRequested);
    icon_->setContextMenu(menu);
    connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
      if (r == QSystemTrayIcon::Trigger) window_->showNormal(), window_->activateWindow();
    });
  }
  if (icon_) icon_->setVisible(show);
  // Follows show, not wanted: on a desktop without a tray, closing the window must still quit.
  QApplication::setQuitOnLastWindowClosed(!show);
}

void Tray::setToolTip(const QString& text) {
  toolTip_ = text;
  if (icon_) icon_->setToolTip(text);
}

void Tray::message(const QString& title, const QString& body) {
  if (active()) icon_->showMessage(title, body);
}

}  // namespace kelvo::ui::desktop
