#include "ui/app/theme.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QPainter>
#include <QResource>
#include <cstdio>
#include <cstdlib>

// The resource's initializer lives in an archive member nothing else refers to.
static void initFontResource() { Q_INIT_RESOURCE(fonts); }

namespace kelvo::ui {

FontResource mustFont(const QString& path) {
  [[maybe_unused]] static const bool registered = (initFontResource(), true);
  QResource res(path);
  if (!res.isValid()) {
    std::fprintf(stderr, "embedded font missing: %s\n", qPrintable(path));
    std::abort();
  }
  // Stored uncompressed, the faces are used where the executable maps them: no copy of 30 MB.
  if (res.compressionAlgorithm() == QResource::NoCompression) {
    return {path, QByteArray::fromRawData(reinterpret_cast<const char*>(res.data()),
                                          static_cast<qsizetype>(res.size()))};
  }
  return {path, res.uncompressedData()};
}

AppTheme::AppTheme() : QProxyStyle() {}

// Qt's own style draws a box's edge a shade darker than the window: on a dark palette that is
// black on near black, and an unticked box, in a table or beside an option, cannot be seen. Its
// edge is drawn again in the text's colour, faint.
void AppTheme::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                             QPainter* painter, const QWidget* widget) const {
  QProxyStyle::drawPrimitive(element, option, painter, widget);
  if (element != PE_IndicatorCheckBox || !option) return;
  const QPalette& colours = option->palette;
  const bool dark = colours.color(QPalette::Window).lightness() < 128;
  if (!dark || baseStyle()->name().compare("fusion", Qt::CaseInsensitive) != 0) return;
  QColor edge = colours.color(QPalette::WindowText);
  edge.setAlpha(option->state & State_Enabled ? 140 : 70);
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, true);
  painter->translate(0.5, 0.5);
  painter->setPen(edge);
  painter->setBrush(Qt::NoBrush);
  painter->drawRect(QRectF(option->rect.adjusted(0, 0, -1, -1)));
  painter->restore();
}

void installAppTheme() {
  static const FontResource regular = mustFont(":/assets/NotoSansCJKsc-Regular.otf");
  static const FontResource bold = mustFont(":/assets/NotoSansCJKsc-Bold.otf");
  QString family;
  for (const FontResource* f : {&regular, &bold}) {
    int id = QFontDatabase::addApplicationFontFromData(f->bytes);
    if (id < 0) {
      std::fprintf(stderr, "embedded font missing: %s\n", qPrintable(f->name));
      std::abort();
    }
    if (family.isEmpty()) family = QFontDatabase::applicationFontFamilies(id).value(0);
  }
  QApplication::setStyle(new AppTheme());
  QFont font(family);
  font.setPointSizeF(QApplication::font().pointSizeF());
  // Monospace and italic text fall back to these faces too: they are the only ones with CJK.
  font.setStyleHint(QFont::AnyStyle, QFont::PreferMatch);
  QApplication::setFont(font);
}

}  // namespace kelvo::ui
