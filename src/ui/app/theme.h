#pragma once

#include <QByteArray>
#include <QProxyStyle>
#include <QString>

namespace kelvo::ui {

// An embedded font file: its resource path and its bytes.
struct FontResource {
  QString name;
  QByteArray bytes;
};

// The embedded file at `path`; aborts with "embedded font missing: PATH" when the build lost it.
FontResource mustFont(const QString& path);

// The platform's own style; the application's look differs by its two CJK faces, which
// installAppTheme registers and makes the application font (bold text takes the bold face), and
// by the edge of a check box in Qt's own style on a dark palette (see drawPrimitive).
class AppTheme : public QProxyStyle {
 public:
  AppTheme();
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
};

// Installs AppTheme and the fonts; call once, after the QApplication exists and before any window.
void installAppTheme();

}  // namespace kelvo::ui
