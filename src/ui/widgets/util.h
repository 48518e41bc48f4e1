// widgets/: what every part of the window shares. Text helpers (sizes, one-line names, paths as
// the file system's bytes), the one-line ElidedLabel, dialogs that tests can pre-answer, the
// UI-thread hand-off post() and the Worker that owns a background task.
#pragma once

#include <QFrame>
#include <QLabel>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "junk/rules.h"

namespace kelvo::ui {

using Selection = std::map<std::string, bool>;

// (count, bytes) of the rows whose path is ticked; ticked paths without a row do not count.
std::pair<int, int64_t> sumSizes(const std::vector<junk::Result>& results, const Selection& sel);

QString qs(const std::string& s);
QString humanBytes(int64_t n);
// The texts joined with `sep` between them.
QString join(const std::vector<std::string>& parts, const QString& sep);
// Text that a label may break between any two characters (zero-width spaces between them).
QString wrapAnywhere(const QString& s);
// Shows `text` in `label` breakable anywhere, while a screen reader reads it as written: the
// zero-width spaces are for the layout alone.
void setWrappingText(QLabel* label, const QString& text);
// A path typed or picked in the UI, as the file system's bytes.
std::string fsPath(const QString& s);
// Text shown on one line (a name, a path): control characters made visible, a line break as "⏎",
// a tab and a carriage return as "\t" and "\r", the others as "\xHH", and the controls of
// writing direction as "\u202E", so that no name reads as two, or as another.
QString oneLine(const QString& s);
// "~" and "~/…" typed by the user, with the home folder in place of "~".
QString expandHome(const QString& s, const std::string& home);
// The folder a picker opens at: `path` when it is a folder, else its nearest folder above other
// than "/"; the home folder for an empty or relative path, or one of which nothing is left.
QString startFolder(const std::string& path);
// A horizontal rule between parts of a view.
QFrame* separatorLine();
// A heading over a group of controls.
QLabel* boldLabel(const QString& text);
// Steady-clock nanoseconds, for spacing progress reports from worker threads.
int64_t monotonicNs();

// A report made at this time always goes through: the last counts of a task stay on screen.
constexpr int64_t kReportAlways = INT64_MIN;
// Hands a worker thread's report to the UI thread (`handOver`) unless the last one, sent at
// `lastNs`, went less than 100 ms before `nowNs`: more would keep the window repainting its
// status instead of answering input, for nothing the eye can follow.
void throttledReport(std::atomic<int64_t>& lastNs, int64_t nowNs,
                     const std::function<void()>& handOver);

}  // namespace kelvo::ui
