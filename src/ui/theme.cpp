/*
 * Registers the embedded regular and bold faces, then sets the application's style and default
 * font. A face that cannot be read or registered aborts the program with a line on stderr.
 */
#include "ui/theme.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <cstdio>
#include <cstdlib>

namespace kelvo::ui {

FontResource mustFont(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "embedded font missing: %s\n", qPrintable(path));
    std::abort();
  }
  return {path, f.readAll()};
}

appTheme::appTheme() : QProxyStyle() {}

void installAppTheme() {
  // Static, so the font files are read once, however often this runs.
  static const FontResource regular = mustFont(":/assets/NotoSansCJKsc-Regular.otf");
  static const FontResource bold = mustFont(":/assets/NotoSansCJKsc-Bold.otf");
  QString family;
  for (const FontResource* f : {&regular, &bold}) {
    int id = QFontDatabase::addApplicationFontFromData(f->bytes);
    if (id < 0) {
      std::fprintf(stderr, "embedded font missing: %s\n", qPrintable(f->name));
      std::abort();
    }
    // The first face to give a family name decides it; value(0) yields an empty string for an
    // empty list.
    if (family.isEmpty()) family = QFontDatabase::applicationFontFamilies(id).value(0);
  }
  QApplication::setStyle(new appTheme());
  QFont font(family);
  // The size is read before setFont() replaces the font it comes from.
  font.setPointSizeF(QApplication::font().pointSizeF());
  // Monospace and italic text fall back to these faces too: they are the only ones with CJK.
  font.setStyleHint(QFont::AnyStyle, QFont::PreferMatch);
  QApplication::setFont(font);
}

}  // namespace kelvo::ui
