/*
 * Paints a label's text on one line, cutting out its middle when the width is short. Painting and
 * the tool tip both rely on shownText(), so a tip is offered just when the drawn text differs from
 * the whole line. Nothing is cached: each call measures the current text, font and width.
 */
#include "ui/widgets/elided_label.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>
#include <algorithm>
#include <cmath>

#include "ui/widgets/util.h"

namespace kelvo::ui {

namespace {

// Room for a few characters on either side of the "…".
constexpr int kMinChars = 8;

}  // namespace

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  // Otherwise QLabel could take a name that looks like HTML for rich text.
  setTextFormat(Qt::PlainText);
}

QString ElidedLabel::shownText() const {
  return fontMetrics().elidedText(oneLine(text()), Qt::ElideMiddle, contentsRect().width());
}

QString ElidedLabel::toolTipText() const {
  QString whole = oneLine(text());
  return shownText() == whole ? QString() : whole;
}

QSize ElidedLabel::sizeHint() const {
  QMargins m = contentsMargins();
  // Rounded up: the text must fit whole at this width, fractions of a pixel included.
  int width = static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(oneLine(text()))));
  return {width + m.left() + m.right(), fontMetrics().height() + m.top() + m.bottom()};
}

QSize ElidedLabel::minimumSizeHint() const {
  QSize full = sizeHint();
  QMargins m = contentsMargins();
  int least = fontMetrics().averageCharWidth() * kMinChars + m.left() + m.right();
  // The smaller of the two, so short text is not padded: with characters 8 pixels wide and no
  // margins, a 300-pixel text may shrink to 64, while a 30-pixel one keeps 30.
  return {std::min(full.width(), least), full.height()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  style()->drawItemText(&p, contentsRect(), QStyle::visualAlignment(layoutDirection(), alignment()),
                        palette(), isEnabled(), shownText(), foregroundRole());
}

bool ElidedLabel::event(QEvent* event) {
  if (event->type() != QEvent::ToolTip) return QLabel::event(event);
  QString tip = toolTipText();
  if (tip.isEmpty()) {
    // Clears a tip that may still be showing; ignoring the event lets Qt offer it to the parent
    // widget.
    QToolTip::hideText();
    event->ignore();
  } else {
    QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), tip, this);
  }
  return true;
}

}  // namespace kelvo::ui
