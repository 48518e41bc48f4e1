#include "ui/restore/restore_window.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QShortcut>
#include <QSplitter>
#include <QVBoxLayout>

#include "base/path.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/post.h"
#include "ui/widgets/util.h"

namespace kelvo::ui {

namespace {

constexpr int kBarSteps = 1000;
constexpr int kSearchDelayMs = 150;  // typing a word starts one search, not one per letter
constexpr int64_t kReportGapNs = 100'000'000;

QString countText(const backup::Version& v) {
  return QString("%1 项，%2").arg(static_cast<qlonglong>(v.Entries)).arg(humanBytes(v.Bytes));
}

}  // namespace

QString versionTitle(const backup::Version& v) {
  if (v.Name.empty()) return "当前备份";
  return QDateTime::fromSecsSinceEpoch(v.When).toString("yyyy-MM-dd HH:mm:ss");
}

RestoreWindow* showRestoreWindow(QWidget* parent, const std::string& dst) {
  for (RestoreWindow* w :
       parent ? parent->findChildren<RestoreWindow*>() : QList<RestoreWindow*>{}) {
    if (w->dst() == dst && w->isVisible()) {
      if (!w->restoring()) w->reload();
      w->raise();
      w->activateWindow();
      return w;
    }
  }
  auto* w = new RestoreWindow(parent, dst);
  w->show();
  return w;
}

RestoreWindow::RestoreWindow(QWidget* parent, std::string dst)
    : QWidget(parent, Qt::Window), dst_(std::move(dst)) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle("恢复文件");
  resize(960, 620);
  searchTimer_ = new QTimer(this);
  searchTimer_->setSingleShot(true);
  searchTimer_->setInterval(kSearchDelayMs);
  connect(searchTimer_, &QTimer::timeout, this, [this] { applySearch(); });

  dstLabel = new ElidedLabel("备份位置：" + qs(dst_));
  originLabel = new ElidedLabel;
  auto* split = new QSplitter(Qt::Horizontal);
  split->addWidget(buildVersionPane());
  split->addWidget(buildEntryPane());
  split->setStretchFactor(1, 3);
  split->setChildrenCollapsible(false);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(dstLabel);
  layout->addWidget(originLabel);
  layout->addWidget(split, 1);
  layout->addLayout(buildActions());
  layout->addWidget(bar);
  auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(esc, &QShortcut::activated, this, &QWidget::close);
  updateButtons();
  reload();
}

RestoreWindow::~RestoreWindow() {
  // The workers join as they go, which the cancelled tasks make short.
  readCancel_.cancel();
  restoreCancel_.cancel();
  searchGeneration_->fetch_add(1);
}

QWidget* RestoreWindow::buildVersionPane() {
  versionList = new QListWidget;
  versionList->setAccessibleName("备份版本");
  versionList->setToolTip("当前备份，以及每次备份时被替换或删除的文件");
  versionList->setAlternatingRowColors(true);  // each version takes two lines
  connect(versionList, &QListWidget::currentRowChanged, this, [this](int row) {
    if (row >= 0) chooseVersion(row);
  });
  auto* pane = new QWidget;
  auto* layout = new QVBoxLayout(pane);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(boldLabel("版本"));
  layout->addWidget(versionList, 1);
  return pane;
}

QWidget* RestoreWindow::buildEntryPane() {
  searchEntry = new QLineEdit;
  searchEntry->setAccessibleName("搜索");
  searchEntry->setPlaceholderText("按名称或路径的一部分搜索");
  searchEntry->setClearButtonEnabled(true);
  connect(searchEntry, &QLineEdit::textChanged, this, [this] { searchTimer_->start(); });
  model = new EntriesModel(this);
  entryTable = new QTableView;
  entryTable->setAccessibleName("版本中的文件");
  entryTable->setModel(model);
  entryTable->setSelectionBehavior(QAbstractItemView::SelectRows);
  entryTable->setSelectionMode(QAbstractItemView::SingleSelection);
  entryTable->setTextElideMode(Qt::ElideMiddle);
  entryTable->setWordWrap(false);
  entryTable->setShowGrid(false);
  entryTable->verticalHeader()->hide();
  // Fixed row heights and column widths: nothing is measured row by row, however many there are.
  entryTable->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  entryTable->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
  QHeaderView* header = entryTable->horizontalHeader();
  header->setSectionResizeMode(EntriesModel::Path, QHeaderView::Stretch);
  header->setSectionResizeMode(EntriesModel::Size, QHeaderView::Fixed);
  header->setSectionResizeMode(EntriesModel::Modified, QHeaderView::Fixed);
  header->resizeSection(EntriesModel::Size, fontMetrics().horizontalAdvance("1023.9 MiB") + 24);
  header->resizeSection(EntriesModel::Modified,
                        fontMetrics().horizontalAdvance("2026-12-31 23:59") + 24);
  connect(entryTable->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { updateButtons(); });
  countLabel = new QLabel;
  auto* searchTitle = new QLabel("搜索");
  searchTitle->setBuddy(searchEntry);
  auto* searchRow = new QHBoxLayout;
  searchRow->addWidget(searchTitle);
  searchRow->addWidget(searchEntry, 1);
  auto* pane = new QWidget;
  auto* layout = new QVBoxLayout(pane);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addLayout(searchRow);
  layout->addWidget(entryTable, 1);
  layout->addWidget(countLabel);
  return pane;
}

QLayout* RestoreWindow::buildActions() {
  restoreBtn = new QPushButton("恢复到原位置");
  restoreBtn->setToolTip("恢复到备份时的位置；那里已有的文件保持不动，恢复的副本另起名字");
  restoreToBtn = new QPushButton("恢复到…");
  restoreToBtn->setToolTip("恢复到选择的文件夹");
  cancelBtn = new QPushButton("取消");
  cancelBtn->setAccessibleName("取消恢复");
  bar = new QProgressBar;
  bar->setAccessibleName("恢复进度");
  bar->setRange(0, kBarSteps);
  bar->setValue(0);
  statusLabel = new ElidedLabel;
  statusLabel->setAccessibleName("状态");
  connect(restoreBtn, &QPushButton::clicked, this, [this] { restoreHere(); });
  connect(restoreToBtn, &QPushButton::clicked, this, [this] { restoreTo(); });
  connect(cancelBtn, &QPushButton::clicked, this, [this] { cancelRestore(); });
  auto* row = new QHBoxLayout;
  row->addWidget(restoreBtn);
  row->addWidget(restoreToBtn);
  row->addWidget(cancelBtn);
  row->addWidget(statusLabel, 1);
  return row;
}

void RestoreWindow::startReading(std::function<void(const base::CancelToken&, uint64_t)> read) {
  readCancel_.cancel();  // what it read before is no longer wanted
  readCancel_ = base::CancelToken();
  readTask_.run(
      [read = std::move(read), cancel = readCancel_, seq = ++readSeq_] { read(cancel, seq); });
}

void RestoreWindow::reload() {
  versionList->blockSignals(true);
  versionList->clear();
  versionList->blockSignals(false);
  versions_.clear();
  model->clear();
  updateCount();
  updateButtons();
  statusLabel->setText("正在读取备份…");
  QPointer<RestoreWindow> self(this);
  std::string dst = dst_;
  startReading([self, dst](const base::CancelToken& cancel, uint64_t seq) {
    auto versions = backup::ListVersions(dst, cancel);
    std::string origin = backup::OriginOf(dst);
    post([self, seq, versions = std::move(versions), origin] {
      if (self && self->readSeq_ == seq) self->onVersions(versions, origin);
    });
  });
}

void RestoreWindow::onVersions(const std::expected<std::vector<backup::Version>, base::Error>& r,
                               const std::string& origin) {
  origin_ = origin;
  originLabel->setText(origin_.empty() ? "原位置：未知（请用「恢复到…」选择文件夹）"
                                       : "原位置：" + qs(origin_));
  if (!r) {
    if (!base::isError(r.error(), backup::ErrCancelled)) {
      statusLabel->setText("无法读取备份：" + qs(r.error().message()));
    }
    return;
  }
  versions_ = *r;
  for (const backup::Version& v : versions_) {
    auto* item = new QListWidgetItem(versionTitle(v) + "\n" + countText(v), versionList);
    item->setToolTip(v.Name.empty() ? "备份中现在的文件"
                                    : "这次备份时被替换或删除的文件，保留的是备份前的版本");
  }
  statusLabel->setText(versions_.size() > 1 ? QString("共 %1 个历史版本").arg(versions_.size() - 1)
                                            : QString("还没有历史版本"));
  versionList->setCurrentRow(0);
}

void RestoreWindow::chooseVersion(int row) {
  if (row < 0 || static_cast<size_t>(row) >= versions_.size()) return;
  model->clear();
  updateCount();
  updateButtons();
  countLabel->setText("正在读取文件列表…");
  QPointer<RestoreWindow> self(this);
  std::string dst = dst_, name = versions_[static_cast<size_t>(row)].Name;
  startReading([self, dst, name](const base::CancelToken& cancel, uint64_t seq) {
    auto entries = backup::ListEntries(dst, name, cancel);
    post([self, seq, entries = std::move(entries)]() mutable {
      if (self && self->readSeq_ == seq) self->onEntries(std::move(entries));
    });
  });
}

void RestoreWindow::onEntries(std::expected<Entries, base::Error> r) {
  if (!r) {
    if (!base::isError(r.error(), backup::ErrCancelled)) {
      countLabel->setText("无法读取文件列表：" + oneLine(qs(r.error().message())));
    }
    return;
  }
  model->setEntries(std::make_shared<const Entries>(std::move(*r)));
  if (!searchEntry->text().isEmpty()) return applySearch();
  updateCount();
}

void RestoreWindow::applySearch() {
  searchTimer_->stop();
  std::shared_ptr<const Entries> all = model->entries();
  if (!all) return;
  std::string query = fsPath(searchEntry->text().trimmed());
  uint64_t mine = searchGeneration_->fetch_add(1) + 1;
  if (query.empty()) return onFiltered(mine, matchingRows(*all, "", *searchGeneration_, mine));
  countLabel->setText("正在搜索…");
  QPointer<RestoreWindow> self(this);
  searchTask_.run([self, all, query, mine, gen = searchGeneration_] {
    std::vector<uint32_t> rows = matchingRows(*all, query, *gen, mine);
    if (gen->load() != mine) return;
    post([self, mine, rows = std::move(rows)]() mutable {
      if (self) self->onFiltered(mine, std::move(rows));
    });
  });
}

void RestoreWindow::onFiltered(uint64_t generation, std::vector<uint32_t> rows) {
  if (searchGeneration_->load() != generation) return;  // a newer search is under way
  model->setRows(std::move(rows));
  updateCount();
  updateButtons();
}

void RestoreWindow::updateCount() {
  const auto& all = model->entries();
  if (!all) return countLabel->clear();
  if (searchEntry->text().trimmed().isEmpty()) {
    return countLabel->setText(QString("共 %1 项").arg(all->size()));
  }
  countLabel->setText(QString("找到 %1 项（共 %2 项）").arg(model->rowCount()).arg(all->size()));
}

const backup::Version* RestoreWindow::currentVersion() const {
  int row = versionList->currentRow();
  return row >= 0 && static_cast<size_t>(row) < versions_.size()
             ? &versions_[static_cast<size_t>(row)]
             : nullptr;
}

const backup::VersionEntry* RestoreWindow::currentEntry() const {
  QModelIndexList rows = entryTable->selectionModel()->selectedRows();
  return rows.isEmpty() ? nullptr : model->entryAt(rows.front().row());
}

void RestoreWindow::updateButtons() {
  bool chosen = currentVersion() && currentEntry();
  restoreBtn->setEnabled(chosen && !restoring_ && !origin_.empty());
  restoreToBtn->setEnabled(chosen && !restoring_);
  cancelBtn->setEnabled(restoring_);
  versionList->setEnabled(!restoring_);
}

void RestoreWindow::restoreHere() {
  if (!currentVersion() || !currentEntry() || restoring_) return;
  startRestore({dst_, currentVersion()->Name, currentEntry()->Rel, ""});
}

void RestoreWindow::restoreTo() {
  if (!currentVersion() || !currentEntry() || restoring_) return;
  backup::RestoreRequest req{dst_, currentVersion()->Name, currentEntry()->Rel, ""};
  QString start = startFolder(origin_.empty() ? "" : origin_);
  dialogs::pickFolder(this, start, [this, req](const QString& folder) mutable {
    if (restoring_) return;
    req.To = fsPath(folder);
    startRestore(req);
  });
}

void RestoreWindow::startRestore(backup::RestoreRequest req) {
  restoring_ = true;
  restoreCancel_ = base::CancelToken();
  bar->setValue(0);
  statusLabel->setText("正在恢复 " + qs(req.Rel) + "…");
  updateButtons();
  QPointer<RestoreWindow> self(this);
  backup::Options o;
  o.Cancel = restoreCancel_;
  o.Progress = [self, last = lastReport_](const backup::Progress& p) {
    int64_t now = monotonicNs();
    if (!p.Current.empty() && now - last->load() < kReportGapNs) return;
    last->store(now);
    post([self, p] {
      if (self) self->onProgress(p);
    });
  };
  restoreTask_.run([self, req = std::move(req), o = std::move(o)] {
    backup::RestoreResult r = backup::Restore(req, o);
    post([self, r] {
      if (self) self->onRestored(r);
    });
  });
}

void RestoreWindow::onProgress(const backup::Progress& p) {
  if (!restoring_) return;
  if (p.Phase == backup::Phase::Copying) {
    bar->setValue(static_cast<int>(std::clamp(p.Fraction, 0.0, 1.0) * kBarSteps));
  }
  statusLabel->setText(qs(backup::restoreProgressLine(p)));
}

void RestoreWindow::cancelRestore() {
  if (!restoring_) return;
  restoreCancel_.cancel();
  statusLabel->setText("正在取消…");
}

void RestoreWindow::onRestored(const backup::RestoreResult& r) {
  restoreTask_.join();
  restoring_ = false;
  updateButtons();
  if (closing_) {
    close();
    return;
  }
  if (base::isError(r.err, backup::ErrCancelled)) {
    statusLabel->setText("已取消恢复");
  } else if (r.err) {
    statusLabel->setText("恢复失败：" + qs(r.err.message()));
    dialogs::error(this, "恢复失败", oneLine(qs(r.err.message())));
  } else {
    bar->setValue(kBarSteps);
    QString said = "已恢复到 " + qs(r.RestoredTo);
    statusLabel->setText(said);
    dialogs::info(this, "恢复完成", oneLine(said));
  }
}

void RestoreWindow::closeEvent(QCloseEvent* event) {
  readCancel_.cancel();
  searchGeneration_->fetch_add(1);
  if (!restoring_) {
    event->accept();
    return;
  }
  // Out of sight at once; the window goes when the restore has stopped, which leaves nothing
  // half restored behind.
  closing_ = true;
  restoreCancel_.cancel();
  hide();
  event->ignore();
}

}  // namespace kelvo::ui
