#pragma once

#include <QLabel>

namespace kelvo::ui {

// A one-line label for text of any length, paths above all. Short of room, the middle of the
// text gives way to "…" and the whole text is in the tool tip; the label never makes its window
// wider. Control characters show as oneLine() writes them. text() is the text as given.
class ElidedLabel : public QLabel {
 public:
  explicit ElidedLabel(const QString& text = {}, QWidget* parent = nullptr);

  // What the label draws at its present width.
  QString shownText() const;
  // The tool tip: the whole text when it does not fit, else none.
  QString toolTipText() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;
};

}  // namespace kelvo::ui
