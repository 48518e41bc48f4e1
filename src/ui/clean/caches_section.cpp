/*
 * Finds the global caches in the home directory, lets the user tick some, cleans those and
 * measures again. A finished scan of the home directory leads through afterScan() to find() and
 * onFound(); the button leads through clean(), a confirmation and doClean() to onCleaned(), which
 * calls find() once more. Searching and cleaning take turns on one worker under busy_; they work
 * on copies and post back what the UI thread is to show. found_ and sel_ change only on the UI
 * thread, and the table model reads them directly, so it needs a reset once the rows are replaced.
 */
#include "ui/clean/caches_section.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPointer>
#include <QVBoxLayout>

#include "base/format.h"
#include "base/locations.h"
#include "base/path.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/post.h"
#include "ui/widgets/share_bar.h"
#include "words/caches.h"

namespace kelvo::ui {

namespace {

const char* const kHint =
    "扫描主目录后，这里会列出各工具在主目录中保存的全局缓存（npm、pip、Cargo、Go 等），"
    "它们不在任何项目里，清理后工具会按需重新下载。";

QString label(const caches::Found& c) {
  return oneLine(qs(caches::Label(c)));
}

// The confirmation's list: one line per cache, with the way it will be cleaned.
QString confirmText(const std::vector<caches::Found>& chosen, int64_t bytes) {
  QString text = qs(base::format("将清理选中的 %zu 个缓存（共 %s）：\n", chosen.size(),
                                 base::humanBytes(bytes).c_str()));
  int held = 0;
  for (const caches::Found& c : chosen) {
    text += "· " + label(c) + "：" + qs(words::cacheMethod(c)) + "\n";
    held += c.Use == caches::Use::InUse;
  }
  if (held > 0) {
    text += QString("\n其中 %1 个正在使用，清理可能影响正在运行的程序。\n").arg(held);
  }
  return text + "\n缓存可以由工具重新下载，确定继续吗？";
}

}  // namespace

QString cachesOutcomeText(const CachesRun& run) {
  int done = 0, failed = 0, trashed = 0;
  int64_t freed = 0, waiting = 0;
  for (const caches::Cleaned& r : run.cleaned) {
    // Cut short by a stop: neither done nor failed.
    if (r.Cancelled) continue;
    if (r.Err) {
      ++failed;
      continue;
    }
    ++done;
    freed += r.Freed;
    // With Freed at 300 MB for one cache and 0 for a second of 200 MB that went to the trash, the
    // text says 2 cleaned, 300 MB freed and 200 MB more once the trash is emptied.
    if (r.Method == caches::Method::Trash) {
      ++trashed;
      waiting += r.Cache.Size;
    }
  }
  QString text = run.stopped ? QString("已停止清理：%1 个缓存已清理").arg(done)
                             : QString("已清理 %1 个缓存").arg(done);
  if (failed > 0) text += QString("，%1 个失败（见下方日志）").arg(failed);
  text += "，释放 " + humanBytes(freed);
  if (trashed > 0) {
    text +=
        QString("；%1 个移到了废纸篓，清空废纸篓后再释放 %2").arg(trashed).arg(humanBytes(waiting));
  }
  return text + "。";
}

CachesSection::CachesSection(QWidget* win) : win_(win) {
  // Without a home directory this stays empty, and afterScan() then never starts a search.
  home_ = base::homeDir().value_or("");
  auto* title = boldLabel("全局缓存");
  sumLabel_ = new QLabel;
  spaceLabel_ = new QLabel;
  spaceLabel_->setAccessibleName("缓存可释放空间");
  cleanBtn_ = new QPushButton("清理缓存");
  cleanBtn_->setEnabled(false);
  stopBtn_ = new QPushButton("停止");
  stopBtn_->setVisible(false);
  auto* top = new QHBoxLayout;
  top->addWidget(title);
  top->addWidget(spaceLabel_);
  top->addStretch();
  top->addWidget(sumLabel_);
  top->addWidget(cleanBtn_);
  top->addWidget(stopBtn_);

  buildTable();
  statusLabel_ = new QLabel;
  setWrappingText(statusLabel_, kHint);
  statusLabel_->setWordWrap(true);
  logView_ = new QPlainTextEdit;
  logView_->setReadOnly(true);
  logView_->setAccessibleName("缓存清理日志");
  logView_->setFixedHeight(logView_->fontMetrics().lineSpacing() * 4 + 14);
  logView_->setVisible(false);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addLayout(top);
  layout->addWidget(table_, 1);
  layout->addWidget(statusLabel_);
  layout->addWidget(logView_);

  connect(cleanBtn_, &QPushButton::clicked, this, [this] { clean(); });
  connect(stopBtn_, &QPushButton::clicked, this, [this] { stop(); });
}

CachesSection::~CachesSection() {
  // A tool still running is stopped rather than waited for.
  cancel_.cancel();
}

void CachesSection::buildTable() {
  // The model refers to these two members themselves, so new rows and ticks are assigned into them
  // in place.
  model_ = new CachesModel(found_, sel_, this);
  connect(model_, &TickedModel::toggled, this, [this](const std::string& path, bool ticked) {
    setSel(path, ticked);
    updateSum();
  });
  table_ = new QTableView;
  table_->setAccessibleName("全局缓存");
  table_->setModel(model_);
  table_->verticalHeader()->hide();
  table_->setSelectionMode(QAbstractItemView::NoSelection);
  table_->setWordWrap(false);
  table_->setTabKeyNavigation(false);
  // One width per column, in the enum's order: a column added there needs one here, or the loop
  // below reads past the end.
  const int widths[] = {44, 80, 230, 90, 70, 180, 240};
  for (int c = 0; c < CachesModel::ColumnCount; ++c) table_->setColumnWidth(c, widths[c]);
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->setItemDelegateForColumn(CachesModel::Size, new ShareBarDelegate(table_));
}

void CachesSection::setStatus(const QString& text) {
  // The last clean's outcome stays above the text while the caches are measured again; onFound()
  // clears it after setting its own line, so the next status stands alone.
  setWrappingText(statusLabel_, outcome_.isEmpty() ? text : outcome_ + "\n" + text);
}

void CachesSection::log(const QString& line) {
  logView_->setVisible(true);
  logView_->appendPlainText(line);
}

void CachesSection::setBusy(bool b) {
  // Set before updateSum(), which reads it to decide whether the clean button may be pressed.
  busy_ = b;
  stopBtn_->setVisible(b);
  updateSum();
}

void CachesSection::afterScan(const std::string& root) {
  if (busy_ || home_.empty()) return;
  if (base::path::clean(root) != base::path::clean(home_)) return;
  keepTicks_ = false;  // a new look at the caches starts with nothing ticked, like a scan
  find();
}

void CachesSection::find() {
  if (busy_) return;
  setBusy(true);
  setStatus("正在测量全局缓存…");
  // A new token for each task: after a stopped clean, onCleaned() comes straight here, and the
  // cancelled one would stop the measuring too.
  cancel_ = base::CancelToken();
  QPointer<CachesSection> self(this);
  task_.run([self, home = home_, token = cancel_] {
    caches::FindOutcome out = caches::Find(home, token);
    post([self, out = std::move(out)]() mutable {
      if (self) self->onFound(std::move(out));
    });
  });
}

void CachesSection::onFound(caches::FindOutcome out) {
  task_.join();
  found_ = std::move(out.Caches);
  // Only what the user ticked is ticked: after a clean, the rows that are still there keep
  // their ticks (the cleaned ones lost theirs in onCleaned()); otherwise nothing is.
  Selection kept;
  if (keepTicks_) {
    for (const caches::Found& c : found_) {
      if (sel_.count(c.Path)) kept[c.Path] = true;
    }
  }
  sel_ = std::move(kept);
  keepTicks_ = false;
  // Only now that both found_ and sel_ are replaced; setBusy() then works out the sums from the
  // same rows.
  model_->reset();
  setBusy(false);
  int64_t total = 0;
  for (const caches::Found& c : found_) total += c.Size;
  if (base::isError(out.Err, base::cancelledError())) {
    setStatus("已停止测量全局缓存。");
  } else if (found_.empty()) {
    setStatus("主目录中没有找到全局缓存。");
  } else {
    setStatus(qs(base::format("全局缓存：%zu 个，共 %s。勾选后点击「清理缓存」。", found_.size(),
                              base::humanBytes(total).c_str())));
  }
  outcome_.clear();
}

// Unticking removes the entry, because updateSum() and the model ask only whether a path is there,
// not for its value.
void CachesSection::setSel(const std::string& path, bool v) {
  if (v)
    sel_[path] = true;
  else
    sel_.erase(path);
}

void CachesSection::updateSum() {
  int count = 0;
  int64_t bytes = 0, total = 0;
  for (const caches::Found& c : found_) {
    // With rows of 300, 100 and 50 MB and the first two ticked, total comes to 450 MB, bytes to
    // 400 MB and count to 2.
    total += c.Size;
    if (!sel_.count(c.Path)) continue;
    ++count;
    bytes += c.Size;
  }
  spaceLabel_->setText(spaceSummary(static_cast<int>(found_.size()), total, bytes));
  sumLabel_->setText(found_.empty() ? QString()
                                    : qs(base::format("已选 %d 项，共 %s", count,
                                                      base::humanBytes(bytes).c_str())));
  cleanBtn_->setText(
      count > 0 ? qs(base::format("清理缓存（%d 项 / %s）", count, base::humanBytes(bytes).c_str()))
                : QString("清理缓存"));
  cleanBtn_->setEnabled(count > 0 && !busy_);
}

void CachesSection::clean() {
  if (busy_) return;
  std::vector<caches::Found> chosen;
  int64_t bytes = 0;
  for (const caches::Found& c : found_) {
    if (!sel_.count(c.Path)) continue;
    chosen.push_back(c);
    bytes += c.Size;
  }
  if (chosen.empty()) return;
  // The closure has its own copy of the rows, so what the user confirms is what is cleaned, even
  // if found_ changes meanwhile.
  dialogs::confirm(win_, "确认清理缓存", confirmText(chosen, bytes),
                   [this, chosen] { doClean(chosen); });
}

void CachesSection::doClean(std::vector<caches::Found> chosen) {
  // Asked again: a finished scan may have started a search while the question was open.
  if (busy_) return;
  setBusy(true);
  cancel_ = base::CancelToken();
  logView_->clear();
  QPointer<CachesSection> self(this);
  task_.run([self, chosen = std::move(chosen), token = cancel_] {
    CachesRun run;
    caches::CleanOptions o;
    o.Cancel = token;
    QString current;
    // `current` lives on the worker's stack, so the line is put together here and only the
    // finished text is posted.
    o.OnOutput = [self, &current](const std::string& line) {
      post([self, text = current + "| " + qs(line)] {
        if (self) self->log(text);
      });
    };
    // A stop is looked for before each cache, and the one being cleaned has the same token in its
    // options. Caches not reached get no entry in run.cleaned and so keep their ticks.
    for (size_t i = 0; i < chosen.size() && !token.cancelled(); ++i) {
      const caches::Found& c = chosen[i];
      current = qs(c.Row.Name);
      post([self, text = QString("正在清理 %1/%2：%3（%4）")
                             .arg(i + 1)
                             .arg(chosen.size())
                             .arg(label(c), qs(words::cacheMethod(c)))] {
        if (!self) return;
        self->setStatus(text);
        self->log(text);
      });
      run.cleaned.push_back(caches::Clean(c, o));
      post([self, text = qs(words::cacheOutcome(run.cleaned.back()))] {
        if (self) self->log(text);
      });
    }
    run.stopped = token.cancelled();
    post([self, run] {
      if (self) self->onCleaned(run);
    });
  });
}

void CachesSection::onCleaned(const CachesRun& run) {
  task_.join();
  // Has to come before find(), which does nothing while busy_ is set.
  setBusy(false);
  outcome_ = cachesOutcomeText(run);
  // A tick stays until its work is done: a cache that failed or was not reached stays ticked.
  for (const caches::Cleaned& r : run.cleaned) {
    if (!r.Err && !r.Cancelled) sel_.erase(r.Cache.Path);
  }
  keepTicks_ = true;
  // What is left, measured again; the outcome stays above it.
  find();
}

// Only asks: the section stays busy until the worker's result reaches onFound() or onCleaned().
void CachesSection::stop() {
  cancel_.cancel();
}

}  // namespace kelvo::ui
