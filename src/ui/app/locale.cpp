#include "ui/app/locale.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstring>

namespace kelvo::ui {

namespace {

// Texts of Qt's own that its Chinese translation lacks: the type column of the folder picker.
class MissingQtTexts : public QTranslator {
 public:
  using QTranslator::QTranslator;
  bool isEmpty() const override { return false; }
  QString translate(const char* context, const char* source, const char*, int) const override {
    if (std::strcmp(context, "QAbstractFileIconProvider") != 0) return {};
    struct Text {
      const char* source;
      const char* chinese;
    };
    static constexpr Text kTexts[] = {{"Folder", "文件夹"},     {"Drive", "驱动器"},
                                      {"Shortcut", "快捷方式"}, {"Alias", "替身"},
                                      {"Unknown", "未知"},      {"File Folder", "文件夹"}};
    for (const Text& t : kTexts) {
      if (std::strcmp(source, t.source) == 0) return QString::fromUtf8(t.chinese);
    }
    return {};
  }
};

}  // namespace

void useChineseLocale() {
  // LC_ALL would override every category; what it chose for text and sorting is kept.
  if (QByteArray all = qgetenv("LC_ALL"); !all.isEmpty()) {
    for (const char* var : {"LC_CTYPE", "LC_COLLATE"}) {
      if (qEnvironmentVariableIsEmpty(var)) qputenv(var, all);
    }
    qunsetenv("LC_ALL");
  }
  for (const char* var :
       {"LC_NUMERIC", "LC_TIME", "LC_MONETARY", "LC_MESSAGES", "LC_MEASUREMENT"}) {
    qputenv(var, "zh_CN.UTF-8");
  }
  QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
}

bool installTranslations(QApplication& app) {
  auto* qt = new QTranslator(&app);
  if (!qt->load(QLocale(QLocale::Chinese, QLocale::China), "qtbase", "_",
                QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete qt;
    return false;
  }
  // Installed last, asked first; it answers only for what Qt's translation lacks.
  return QApplication::installTranslator(qt) &&
         QApplication::installTranslator(new MissingQtTexts(&app));
}

}  // namespace kelvo::ui
