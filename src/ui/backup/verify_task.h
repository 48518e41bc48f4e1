// A backup read back from a window: the verify on a thread of the window's own, its progress and
// its end handed to the UI thread, and the outcome as the backup view and the restore window both
// show it.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "backup/verify.h"
#include "ui/widgets/worker.h"

namespace kelvo::ui {

// Reads `o.Dst` back on `task`. `onProgress` and `onDone` run on the UI thread, and only while
// `owner` lives; `last` throttles the reports as the run's own do. `o.Progress` is set here.
void startVerifyTask(Worker& task, QObject* owner, backup::VerifyOptions o,
                     std::shared_ptr<std::atomic<int64_t>> last,
                     std::function<void(const backup::Progress&)> onProgress,
                     std::function<void(const backup::VerifyResult&)> onDone);

// The findings, a group per fault with the damaged ones first, each naming its first few.
QStringList verifyFindingLines(const backup::VerifyResult& r);

// Files that a repair from the source may mend, in the current backup or a run of its history:
// damaged or missing, not mended yet.
int mendableCount(const backup::VerifyResult& r);

// The outcome in a dialog: every file sound, or what is wrong with "从源文件修复" (which calls
// `repair`) where the source `src` may mend some of it.
void showVerifyOutcome(QWidget* parent, const backup::VerifyResult& r, const std::string& src,
                       std::function<void()> repair);

}  // namespace kelvo::ui
