/*
 * Turns the program's strings, sizes and paths into what the window shows, and builds a few plain
 * widgets. Text comes in through qs(), which reads UTF-8, and a path goes back through fsPath() in
 * the file system's encoding. What oneLine() and wrapAnywhere() return may hold added characters,
 * so it is for display and not for opening a file. No state is kept here: throttledReport() works
 * on an atomic its caller owns.
 */
#include "ui/widgets/util.h"

#include <sys/stat.h>

#include <QFile>
#include <QFont>
#include <QStringList>
#include <chrono>

#include "base/format.h"
#include "base/locations.h"
#include "base/path.h"

namespace kelvo::ui {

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
    bool pair = s[i].isHighSurrogate() && i + 1 < s.size();
    if (pair) out += s[++i];
    // s[i] is now the end of the character, so a surrogate pair stays whole. Nothing is added
    // after the last character or beside a line break: "a\nbc" gets one space, between b and c.
    if (i + 1 < s.size() && s[i] != '\n' && s[i + 1] != '\n') out += QChar(0x200B);
  }
  return out;
}

void setWrappingText(QLabel* label, const QString& text) {
  label->setText(wrapAnywhere(text));
  label->setAccessibleName(text);
}

std::string fsPath(const QString& s) {
  return QFile::encodeName(s).toStdString();
}

namespace {

bool isBidiControl(char16_t u) {
  return u == 0x061C || u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) ||
         (u >= 0x2066 && u <= 0x2069);
}

}  // namespace

QString oneLine(const QString& s) {
  QString out;
  out.reserve(s.size());
  for (QChar c : s) {
    char16_t u = c.unicode();
    // Tested before the control ranges below, which also cover \n and 0x85 and would show them as
    // hex codes.
    if (u == '\n' || u == 0x85 || u == 0x2028 || u == 0x2029) {
      out += QChar(0x23CE);  // ⏎
    } else if (u == '\t' || u == '\r') {
      out += u == '\t' ? "\\t" : "\\r";
    } else if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0)) {
      out += QString::asprintf("\\x%02X", static_cast<unsigned>(u));
    } else if (isBidiControl(u)) {
      // They turn the text around them: "stale\u202Etxt.ltr" would read as another name.
      out += QString::asprintf("\\u%04X", static_cast<unsigned>(u));
    } else {
      out += c;
    }
  }
  return out;
}

// "~/docs" with the home "/home/u" gives "/home/u/docs", as mid(1) keeps the slash; "~bob/x" stays
// as typed.
QString expandHome(const QString& s, const std::string& home) {
  if (home.empty() || !(s == "~" || s.startsWith("~/"))) return s;
  return qs(home) + s.mid(1);
}

QString startFolder(const std::string& path) {
  if (!path.empty() && path.front() == '/') {
    for (std::string dir = base::path::clean(path);; dir = base::path::parent(dir)) {
      // Nothing of a folder that is gone is left but "/": home is where the user looks first.
      if (dir == "/") break;
      struct stat st {};
      if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return qs(dir);
    }
    // The loop breaks at "/" both when the folders are gone and when "/" itself was asked for;
    // only the latter opens there.
    if (path == "/") return "/";
  }
  return qs(base::homeDir().value_or(""));
}

// Made without a parent: the caller has to place it in a layout or delete it.
QFrame* separatorLine() {
  auto* line = new QFrame;
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  return line;
}

QLabel* boldLabel(const QString& text) {
  auto* l = new QLabel(text);
  QFont f = l->font();
  f.setBold(true);
  l->setFont(f);
  return l;
}

int64_t monotonicNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void throttledReport(std::atomic<int64_t>& lastNs, int64_t nowNs,
                     const std::function<void()>& handOver) {
  constexpr int64_t kGapNs = 100'000'000;
  const int64_t last = lastNs.load();
  // kReportAlways is INT64_MIN, so both tests come before the subtraction, which could overflow
  // with it. The report after a forced one passes too; otherwise one 50 ms after the last is
  // dropped and one at 100 ms is sent.
  if (nowNs != kReportAlways && last != kReportAlways && nowNs - last < kGapNs) return;
  lastNs.store(nowNs);
  handOver();
}

}  // namespace kelvo::ui
