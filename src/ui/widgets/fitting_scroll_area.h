#pragma once

#include <QEvent>
#include <QScrollArea>

namespace kelvo::ui {

// A scroll area as tall as what it holds where the window has room, scrolling only where it has
// not; it follows its content when that grows (a row added later).
class FittingScrollArea : public QScrollArea {
 public:
  explicit FittingScrollArea(QWidget* content) {
    setWidget(content);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    content->installEventFilter(this);
  }

  QSize sizeHint() const override {
    QSize inner = widget()->sizeHint();
    return {inner.width() + 2 * frameWidth(), inner.height() + 2 * frameWidth()};
  }
  QSize minimumSizeHint() const override {
    return {QScrollArea::minimumSizeHint().width(), fontMetrics().height() * 3};
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == widget() && event->type() == QEvent::LayoutRequest) updateGeometry();
    return QScrollArea::eventFilter(watched, event);
  }
};

}  // namespace kelvo::ui
