/*
 * Small helpers for the views: text conversion and joining, totals over ticked rows, and label
 * shaping.
 */
#include "ui/util.h"

#include <QFile>
#include <QStringList>

#include "base/format.h"

namespace kelvo::ui {

// Being a key of `sel` is what makes a path ticked; the mapped bool is not read, so a path mapped
// to false still counts.
std::pair<int, int64_t> sumSizes(const std::vector<junk::Result>& results, const Selection& sel) {
  int count = 0;
  int64_t bytes = 0;
  for (const junk::Result& r : results) {
    if (sel.count(r.Path)) {
      ++count;
      bytes += r.Size;
    }
  }
  return {count, bytes};
}

QString qs(const std::string& s) {
  return QString::fromStdString(s);
}

QString join(const std::vector<std::string>& parts, const QString& sep) {
  QStringList list;
  for (const std::string& p : parts) list << qs(p);
  return list.join(sep);
}

QString humanBytes(int64_t n) {
  return qs(base::humanBytes(n));
}

QString wrapAnywhere(const QString& s) {
  QString out;
  out.reserve(s.size() * 2);
  for (qsizetype i = 0; i < s.size(); ++i) {
    out += s[i];
    // Both halves of a surrogate pair are copied together, since a space between them would split
    // one character. No space goes next to a newline or at the end.
    bool pair = s[i].isHighSurrogate() && i + 1 < s.size();
    if (pair) out += s[++i];
    if (i + 1 < s.size() && s[i] != '\n' && s[i + 1] != '\n') out += QChar(0x200B);
  }
  return out;
}

std::string fsPath(const QString& s) {
  return QFile::encodeName(s).toStdString();
}

QFrame* separatorLine() {
  auto* line = new QFrame;
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  return line;
}

}  // namespace kelvo::ui
