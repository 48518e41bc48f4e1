// The clean view's scan: started on a thread of its own, its finds and progress handed to the UI
// thread, the table refreshed at most every 200 ms, and the measured list shown at the end.
#include "junk/scan.h"

#include <sys/stat.h>

#include <QHeaderView>
#include <QPointer>
#include <QSignalBlocker>
#include <QTimer>
#include <algorithm>
#include <cerrno>

#include "base/format.h"
#include "ui/clean/clean_tab.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/post.h"
#include "ui/widgets/util.h"
#include "words/say.h"

namespace kelvo::ui {

namespace {

// A folder that is gone, or is no folder, is said: a walk of it would just find nothing.
base::Error checkRoot(const std::string& root) {
  if (root.empty()) return base::Error::make("无法确定用户主目录，请先点击「选择目录」");
  struct stat st {};
  if (::stat(root.c_str(), &st) != 0) {
    int err = errno;
    if (err == ENOENT) return base::Error::make("文件夹不存在：" + root, err);
    return base::errnoError(base::Op::Stat, root, err);
  }
  if (!S_ISDIR(st.st_mode)) return base::Error::make("不是文件夹：" + root, ENOTDIR);
  return {};
}

}  // namespace

void CleanTab::chooseRoot() {
  dialogs::pickFolder(win_, startFolder(root_), [this](const QString& folder) {
    root_ = fsPath(folder);
    rootLabel_->setText(qs(root_));
  });
}

void CleanTab::scan() {
  if (busy_) return;
  // A scan of the user's own ends what can be undone.
  lastMoved_.clear();
  undoBtn_->setVisible(false);
  trashActions_->refresh();
  startScan();
}

void CleanTab::startScan(Ticks ticks) {
  if (busy_) return;
  busy_ = true;
  rescanBtn_->setEnabled(false);
  cleanBtn_->setEnabled(false);
  cancelBtn_->setEnabled(true);
  setScanStatus("正在扫描…");
  results_.clear();
  afterMove_ = ticks == Ticks::Keep;
  if (!afterMove_) sel_.clear();
  model_->reset();
  showSpace();
  // The rows keep coming in the scan's order; sorting waits for the measured list.
  table_->horizontalHeader()->setSectionsClickable(false);
  cancel_ = base::CancelToken();

  junk::Scanner scanner;
  scanner.Roots = {root_};
  scanner.Rules = config::rulesFromConfig(cfg_);
  QPointer<CleanTab> self(this);
  // Each status line relays out the view: ten a second, whatever the pace of the walk.
  auto last = std::make_shared<std::atomic<int64_t>>(kReportAlways);
  scanner.OnProgress = [self, last](const junk::Progress& p) {
    throttledReport(*last, monotonicNs(), [&] {
      post([self, p] {
        if (!self) return;
        QString text =
            qs(base::format("正在扫描… 已遍历 %lld 个目录，发现 %lld 项",
                            static_cast<long long>(p.Scanned), static_cast<long long>(p.Found)));
        self->setScanStatus(text);
      });
    });
  };
  scanner.OnFound = [self](const junk::Result& r) {
    post([self, r] {
      if (self) self->onFound(r);
    });
  };
  scanner.OnMeasured = [self, last](int64_t done, int64_t total) {
    if (total == 0) return;
    throttledReport(*last, done == total ? kReportAlways : monotonicNs(), [&] {
      post([self, done, total] {
        if (self) self->onMeasured(done, total);
      });
    });
  };
  scanTask_.run([self, scanner = std::move(scanner), token = cancel_]() mutable {
    if (base::Error err = checkRoot(scanner.Roots.front())) {
      post([self, err] {
        if (self) self->onScanDone({}, err);
      });
      return;
    }
    junk::ScanOutcome out = scanner.Scan(token);
    post([self, out = std::move(out)]() mutable {
      if (self) self->onScanDone(std::move(out.results), out.err, out.unreadable);
    });
  });
}

// A tick kept through a scan is one of a row that is still there: nothing that is not shown is
// ever moved.
void CleanTab::keepTicksOfRows() {
  Selection kept;
  for (const junk::Result& r : results_) {
    if (sel_.count(r.Path)) kept[r.Path] = true;
  }
  sel_ = std::move(kept);
}

void CleanTab::cancelScan() {
  cancel_.cancel();
}

void CleanTab::stopAll() {
  cancel_.cancel();
  moveCancel_.cancel();
  cachesSection_->stop();
}

void CleanTab::onFound(const junk::Result& r) {
  results_.push_back(r);
  scheduleRefresh();
}

void CleanTab::onMeasured(int64_t done, int64_t total) {
  if (!busy_) return;
  setScanStatus(qs(base::format("正在测量 %lld/%lld 项", static_cast<long long>(done),
                                static_cast<long long>(total))));
}

void CleanTab::scheduleRefresh() {
  if (refreshPending_) return;
  refreshPending_ = true;
  QTimer::singleShot(200, this, [this] {
    refreshPending_ = false;
    refreshTable();
  });
}

void CleanTab::refreshTable() {
  model_->refresh();
  showSpace();
  fitVisibleRows();
}

void CleanTab::onScanDone(std::vector<junk::Result> list, const base::Error& err,
                          int64_t unreadable) {
  scanTask_.join();
  busy_ = false;
  rescanBtn_->setEnabled(true);
  cancelBtn_->setEnabled(false);
  QString text;
  if (base::isError(err, base::cancelledError())) {
    text = qs(base::format("扫描已取消，显示已发现的 %zu 项。", list.size()));
  } else if (err) {
    text = "扫描出错：" + oneLine(qs(words::say(err)));
  } else {
    int64_t total = 0;
    for (const junk::Result& r : list) total += r.Size;
    // After a move, an empty list means that nothing is left, not that there was nothing.
    const char* none =
        afterMove_ ? "扫描完成：没有剩余的开发垃圾。" : "扫描完成：没有发现开发垃圾。";
    text = list.empty()
               ? QString(none)
               : qs(base::format("扫描完成：发现 %zu 项，共 %s。勾选后点击「移到废纸篓」。",
                                 list.size(), base::humanBytes(total).c_str()));
  }
  if (unreadable > 0 && !err) {
    text += QString("有 %1 个文件夹无法读取，已跳过。").arg(static_cast<qlonglong>(unreadable));
  }
  setScanStatus(text);
  moveOutcome_.clear();
  results_ = std::move(list);
  keepTicksOfRows();
  {
    // The scan's own order, largest first, without sorting again.
    QSignalBlocker quiet(table_->horizontalHeader());
    table_->horizontalHeader()->setSortIndicator(ResultsModel::Size, Qt::DescendingOrder);
  }
  table_->horizontalHeader()->setSectionsClickable(true);
  model_->reset();
  fitVisibleRows();
  updateSum();
  if (!err) cachesSection_->afterScan(root_);
  emit idle();
}

}  // namespace kelvo::ui
