#include "ui/app/theme.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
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

appTheme::appTheme() : QProxyStyle() {}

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
  QApplication::setStyle(new appTheme());
  QFont font(family);
  font.setPointSizeF(QApplication::font().pointSizeF());
  // Monospace and italic text fall back to these faces too: they are the only ones with CJK.
  font.setStyleHint(QFont::AnyStyle, QFont::PreferMatch);
  QApplication::setFont(font);
}

}  // namespace kelvo::ui
