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
    text += "· " + label(c) + "：" + qs(caches::MethodText(c)) + "\n";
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
    if (r.Cancelled) continue;
    if (r.Err) {
      ++failed;
      continue;
    }
    ++done;
    freed += r.Freed;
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
  home_ = base::homeDir().value_or("");
  auto* title = boldLabel("全局缓存");
  sumLabel = new QLabel;
  spaceLabel = new QLabel;
  spaceLabel->setAccessibleName("缓存可释放空间");
  cleanBtn = new QPushButton("清理缓存");
  cleanBtn->setEnabled(false);
  stopBtn = new QPushButton("停止");
  stopBtn->setVisible(false);
  auto* top = new QHBoxLayout;
  top->addWidget(title);
  top->addWidget(spaceLabel);
  top->addStretch();
  top->addWidget(sumLabel);
  top->addWidget(cleanBtn);
  top->addWidget(stopBtn);

  buildTable();
  statusLabel = new QLabel;
  setWrappingText(statusLabel, kHint);
  statusLabel->setWordWrap(true);
  logView = new QPlainTextEdit;
  logView->setReadOnly(true);
  logView->setAccessibleName("缓存清理日志");
  logView->setFixedHeight(logView->fontMetrics().lineSpacing() * 4 + 14);
  logView->setVisible(false);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addLayout(top);
  layout->addWidget(table, 1);
  layout->addWidget(statusLabel);
  layout->addWidget(logView);

  connect(cleanBtn, &QPushButton::clicked, this, [this] { clean(); });
  connect(stopBtn, &QPushButton::clicked, this, [this] { stop(); });
}

CachesSection::~CachesSection() {
  // A tool still running is stopped rather than waited for.
  cancel_.cancel();
}

void CachesSection::buildTable() {
  model = new CachesModel(found, sel, this);
  connect(model, &TickedModel::toggled, this, [this](const std::string& path, bool ticked) {
    setSel(path, ticked);
    updateSum();
  });
  table = new QTableView;
  table->setAccessibleName("全局缓存");
  table->setModel(model);
  table->verticalHeader()->hide();
  table->setSelectionMode(QAbstractItemView::NoSelection);
  table->setWordWrap(false);
  table->setTabKeyNavigation(false);
  const int widths[] = {44, 80, 230, 90, 70, 180, 240};
  for (int c = 0; c < CachesModel::ColumnCount; ++c) table->setColumnWidth(c, widths[c]);
  table->horizontalHeader()->setStretchLastSection(true);
  table->setItemDelegateForColumn(CachesModel::Size, new ShareBarDelegate(table));
}

void CachesSection::setStatus(const QString& text) {
  setWrappingText(statusLabel, outcome_.isEmpty() ? text : outcome_ + "\n" + text);
}

void CachesSection::log(const QString& line) {
  logView->setVisible(true);
  logView->appendPlainText(line);
}

void CachesSection::setBusy(bool b) {
  busy = b;
  stopBtn->setVisible(b);
  updateSum();
}

void CachesSection::afterScan(const std::string& root) {
  if (busy || home_.empty()) return;
  if (base::path::clean(root) != base::path::clean(home_)) return;
  keepTicks_ = false;  // a new look at the caches starts with nothing ticked, like a scan
  find();
}

void CachesSection::find() {
  if (busy) return;
  setBusy(true);
  setStatus("正在测量全局缓存…");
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
  found = std::move(out.Caches);
  // Only what the user ticked is ticked: after a clean, the rows that are still there keep
  // their ticks (the cleaned ones lost theirs in onCleaned()); otherwise nothing is.
  Selection kept;
  if (keepTicks_) {
    for (const caches::Found& c : found) {
      if (sel.count(c.Path)) kept[c.Path] = true;
    }
  }
  sel = std::move(kept);
  keepTicks_ = false;
  model->reset();
  setBusy(false);
  int64_t total = 0;
  for (const caches::Found& c : found) total += c.Size;
  if (base::isError(out.Err, base::cancelledError())) {
    setStatus("已停止测量全局缓存。");
  } else if (found.empty()) {
    setStatus("主目录中没有找到全局缓存。");
  } else {
    setStatus(qs(base::format("全局缓存：%zu 个，共 %s。勾选后点击「清理缓存」。", found.size(),
                              base::humanBytes(total).c_str())));
  }
  outcome_.clear();
}

void CachesSection::setSel(const std::string& path, bool v) {
  if (v)
    sel[path] = true;
  else
    sel.erase(path);
}

void CachesSection::updateSum() {
  int count = 0;
  int64_t bytes = 0, total = 0;
  for (const caches::Found& c : found) {
    total += c.Size;
    if (!sel.count(c.Path)) continue;
    ++count;
    bytes += c.Size;
  }
  spaceLabel->setText(spaceSummary(static_cast<int>(found.size()), total, bytes));
  sumLabel->setText(found.empty() ? QString()
                                  : qs(base::format("已选 %d 项，共 %s", count,
                                                    base::humanBytes(bytes).c_str())));
  cleanBtn->setText(
      count > 0 ? qs(base::format("清理缓存（%d 项 / %s）", count, base::humanBytes(bytes).c_str()))
                : QString("清理缓存"));
  cleanBtn->setEnabled(count > 0 && !busy);
}

void CachesSection::clean() {
  if (busy) return;
  std::vector<caches::Found> chosen;
  int64_t bytes = 0;
  for (const caches::Found& c : found) {
    if (!sel.count(c.Path)) continue;
    chosen.push_back(c);
    bytes += c.Size;
  }
  if (chosen.empty()) return;
  dialogs::confirm(win_, "确认清理缓存", confirmText(chosen, bytes),
                   [this, chosen] { doClean(chosen); });
}

void CachesSection::doClean(std::vector<caches::Found> chosen) {
  if (busy) return;
  setBusy(true);
  cancel_ = base::CancelToken();
  logView->clear();
  QPointer<CachesSection> self(this);
  task_.run([self, chosen = std::move(chosen), token = cancel_] {
    CachesRun run;
    caches::CleanOptions o;
    o.Cancel = token;
    QString current;
    o.OnOutput = [self, &current](const std::string& line) {
      post([self, text = current + "| " + qs(line)] {
        if (self) self->log(text);
      });
    };
    for (size_t i = 0; i < chosen.size() && !token.cancelled(); ++i) {
      const caches::Found& c = chosen[i];
      current = qs(c.Row.Name);
      post([self, text = QString("正在清理 %1/%2：%3（%4）")
                             .arg(i + 1)
                             .arg(chosen.size())
                             .arg(label(c), qs(caches::MethodText(c)))] {
        if (!self) return;
        self->setStatus(text);
        self->log(text);
      });
      run.cleaned.push_back(caches::Clean(c, o));
      post([self, text = qs(caches::OutcomeText(run.cleaned.back()))] {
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
  setBusy(false);
  outcome_ = cachesOutcomeText(run);
  // A tick stays until its work is done: a cache that failed or was not reached stays ticked.
  for (const caches::Cleaned& r : run.cleaned) {
    if (!r.Err && !r.Cancelled) sel.erase(r.Cache.Path);
  }
  keepTicks_ = true;
  // What is left, measured again; the outcome stays above it.
  find();
}

void CachesSection::stop() {
  cancel_.cancel();
}

}  // namespace kelvo::ui
