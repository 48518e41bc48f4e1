/*
 * Runs a verify on the caller's worker and turns its findings into grouped lines and a dialog.
 * Progress and result leave the worker only as posted closures, and each looks at a guarded
 * pointer to the owner before it calls back, so a verify that outlives its window ends without a
 * word. The dialog offers a repair only where the findings and a known source leave something to
 * mend; the repair itself is the caller's.
 */
#include "ui/backup/verify_task.h"

#include <QPointer>

#include "ui/widgets/clock.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/post.h"
#include "ui/widgets/util.h"
#include "words/say.h"
#include "words/verify.h"

namespace kelvo::ui {

namespace {

// The findings of one fault, with the first few named.
QStringList groupLines(const backup::VerifyResult& r, backup::Fault fault, const QString& word,
                       int shown = 5) {
  QStringList lines;
  int count = 0;
  for (const backup::VerifyFinding& f : r.Findings) {
    if (f.fault != fault) continue;
    // Counting goes on past the named ones: with 7 findings and `shown` at 5, five are named, a
    // line tells of 2 more, and the heading, put in front last because only then is the total
    // known, says 7.
    if (++count <= shown) lines << "  " + qs(words::findingLine(f));
  }
  if (count == 0) return {};
  if (count > shown) lines << QString("  还有 %1 项").arg(count - shown);
  lines.prepend(QString("%1 %2 项：").arg(word).arg(count));
  return lines;
}

}  // namespace

void startVerifyTask(Worker& task, QObject* owner, backup::VerifyOptions o,
                     std::shared_ptr<std::atomic<int64_t>> last,
                     std::function<void(const backup::Progress&)> onProgress,
                     std::function<void(const backup::VerifyResult&)> onDone) {
  QPointer<QObject> self(owner);
  o.Progress = [self, last = std::move(last), onProgress](const backup::Progress& p) {
    // The closure holds a share of `last`, so the time of the last report lives as long as the
    // verify may still write it.
    throttledReport(*last, monotonicNs(), [&] {
      post([self, p, onProgress] {
        if (self) onProgress(p);
      });
    });
  };
  task.run([self, o = std::move(o), onDone = std::move(onDone)] {
    backup::VerifyResult r = backup::Verify(o);
    post([self, r = std::move(r), onDone] {
      if (self) onDone(r);
    });
  });
}

QStringList verifyFindingLines(const backup::VerifyResult& r) {
  return groupLines(r, backup::Fault::Damaged, "已损坏") +
         groupLines(r, backup::Fault::Missing, "缺失") +
         groupLines(r, backup::Fault::Unreadable, "无法读取") +
         groupLines(r, backup::Fault::Unrecorded, "不在备份记录中");
}

int mendableCount(const backup::VerifyResult& r) {
  int n = 0;
  for (const backup::VerifyFinding& f : r.Findings) {
    bool fault = f.fault == backup::Fault::Damaged || f.fault == backup::Fault::Missing;
    if (fault && f.mend == backup::Mend::None) ++n;
  }
  return n;
}

void showVerifyOutcome(QWidget* parent, const backup::VerifyResult& r, const std::string& src,
                       std::function<void()> repair) {
  QString summary = qs(words::verifySummary(r));
  if (r.sound()) return dialogs::info(parent, "校验完成", summary);
  QString text = verifyFindingLines(r).join("\n") + "\n\n" + summary;
  // Findings that are all unreadable, unrecorded or already marked with a mend leave nothing to
  // copy back, so the button is left out.
  if (mendableCount(r) == 0 || src.empty()) return dialogs::warning(parent, "校验发现问题", text);
  text += "\n\n“从源文件修复”会从 " + qs(src) +
          " 重新复制仍与备份时相同的文件，损坏的副本存入历史版本。";
  dialogs::withAction(parent, "warning", "校验发现问题", text, "从源文件修复", std::move(repair));
}

}  // namespace kelvo::ui
