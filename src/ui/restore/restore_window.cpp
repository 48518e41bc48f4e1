/*
 * Shows a backup as it stood at a chosen date and keeps the controls in step with background work.
 * Data arrives in a chain: reload reads the dates on readTask_, onDates fills the list and sets
 * its row, that row change starts chooseVersion, and onEntries hands the entries to the model, by
 * way of applySearch when the search field holds text. A read's result is taken if its number
 * still equals readSeq_, a search's if its number still equals searchGeneration_. updateButtons
 * and closeEvent both go by busy(); a window closed while busy hides first and goes later through
 * goneOnceIdle.
 */
#include "ui/restore/restore_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QShortcut>
#include <QSplitter>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "backup/lock.h"
#include "backup/mirror.h"
#include "backup/run_list.h"
#include "config/config.h"
#include "drives/drives.h"
#include "remember/origin.h"
#include "ui/widgets/post.h"
#include "ui/widgets/share_bar.h"
#include "ui/widgets/util.h"
#include "words/say.h"

namespace kelvo::ui {

namespace {

constexpr int kSearchDelayMs = 150;  // typing a word starts one search, not one per letter

// A backup at a drive's top shares it with the drive's own folders (its Trash, lost+found, …),
// which no backup wrote: they are not offered for restoring, nor is anything in them.
void leaveOutDriveOwn(Entries& entries) {
  // The first part of the path decides: "lost+found/x" is tested as "lost+found". A path without a
  // slash is tested whole, since find gives npos and substr then takes everything.
  std::erase_if(entries, [](const backup::AsOfEntry& e) {
    return backup::IsDriveOwnName(std::string_view(e.Entry.Rel).substr(0, e.Entry.Rel.find('/')));
  });
}

// The backup as it stood at the date of `run`, put together from the mirror and the runs after
// it; for a backup without history ("" for `run`), the current backup as it is.
std::expected<Entries, base::Error> readAsOf(const std::string& dst, const std::string& run,
                                             const base::CancelToken& cancel) {
  Entries out;
  if (!run.empty()) {
    auto asOf = backup::ListAsOf(dst, run, "", cancel);
    if (!asOf) return asOf;
    out = std::move(*asOf);
  } else {
    auto current = backup::ListEntries(dst, "", cancel);
    if (!current) return std::unexpected(current.error());
    out.reserve(current->size());
    // Wrapped as AsOfEntry with an empty second field, so that the model and the window handle
    // both kinds of backup alike.
    for (backup::VersionEntry& e : *current) out.push_back({std::move(e), ""});
  }
  // Last, so that it covers both branches above.
  if (backup::AtDriveTop(dst)) leaveOutDriveOwn(out);
  return out;
}

QString dateToolTip(const BackupDate& d) {
  // Returns before the version name is added: without history there is no run to name.
  if (d.run.empty()) return "备份中现在的文件";
  QString what = d.current ? "备份现在的样子，即这次备份之后的全部文件"
                           : "这次备份刚结束时备份中的全部文件：之后新建的不显示，之后删除的仍显示";
  return what + "\n" + d.detail + "\n版本名：" + qs(d.run);
}

}  // namespace

RestoreWindow* showRestoreWindow(QWidget* parent, const std::string& dst) {
  for (RestoreWindow* w :
       parent ? parent->findChildren<RestoreWindow*>() : QList<RestoreWindow*>{}) {
    // A window closed during a task stays among the children, hidden, until the task stops.
    // isVisible passes it over, so a new window opens instead of one about to go.
    if (w->dst() == dst && w->isVisible()) {
      // A busy window is raised as it stands: reading anew would empty the list and the table
      // under the running task.
      if (!w->busy()) w->reload();
      w->raise();
      w->activateWindow();
      return w;
    }
  }
  auto* w = new RestoreWindow(parent, dst);
  w->show();
  return w;
}

// The order matters here. The three builders create the widgets, bar_ and model_ among them, which
// the lines after them use; lookForRun and updateButtons touch buttons from more than one builder;
// reload comes last, as it clears the list and the model and sets the labels.
RestoreWindow::RestoreWindow(QWidget* parent, std::string dst)
    : QWidget(parent, Qt::Window), dst_(std::move(dst)) {
  // The window owns itself once shown: an accepted close deletes it, and the destructor then stops
  // what still runs.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle("恢复文件");
  resize(1040, 640);
  searchTimer_ = new QTimer(this);
  searchTimer_->setSingleShot(true);
  searchTimer_->setInterval(kSearchDelayMs);
  connect(searchTimer_, &QTimer::timeout, this, [this] { applySearch(); });
  // A run writing into the backup (from this window's backup view, another Kelvo or kelvo-cli)
  // holds its lock: no date can be deleted meanwhile.
  auto* lockTimer = new QTimer(this);
  lockTimer->setInterval(kLockLookMs);
  connect(lockTimer, &QTimer::timeout, this, [this] { lookForRun(); });
  lockTimer->start();

  dstLabel_ = new ElidedLabel("备份位置：" + qs(dst_));
  originLabel_ = new ElidedLabel;
  auto* split = new QSplitter(Qt::Horizontal);
  split->addWidget(buildVersionPane());
  split->addWidget(buildEntryPane());
  // Width gained by enlarging the window goes to the entries, as the dates keep a stretch of 0.
  // The sizes below, 330 and 710, add up to the 1040 of resize.
  split->setStretchFactor(1, 3);
  split->setChildrenCollapsible(false);
  split->setSizes({330, 710});
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(dstLabel_);
  layout->addWidget(originLabel_);
  layout->addWidget(split, 1);
  layout->addLayout(buildActions());
  // buildActions creates bar_ without placing it, so this has to follow the call above.
  layout->addWidget(bar_);
  model_->setRunTitles([this](const std::string& run) { return titleOf(run); });
  auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(esc, &QShortcut::activated, this, &QWidget::close);
  lookForRun();
  // lookForRun returns early when the backup is unlocked, as runWrites_ starts false, so the first
  // state of the buttons is set here.
  updateButtons();
  reload();
}

// Runs once a second, and most looks change nothing: it returns unless the answer differs from
// runWrites_, so the tool tip and the buttons are touched just when a run starts or ends. Whatever
// CheckUnlocked returns that converts to true counts as a run writing.
void RestoreWindow::lookForRun() {
  const bool writing = static_cast<bool>(backup::CheckUnlocked(dst_));
  if (writing == runWrites_) return;
  runWrites_ = writing;
  deleteBtn_->setToolTip(writing ? "备份正在写入此位置，结束后才能删除历史版本"
                                 : "删除这个日期的备份保留的旧版本，腾出备份磁盘的空间");
  updateButtons();
}

RestoreWindow::~RestoreWindow() {
  // The workers join as they go, which the cancelled tasks make short.
  readCancel_.cancel();
  restoreCancel_.cancel();
  verifyCancel_.cancel();
  // A search has no cancel token: raising the generation makes the number it holds outdated, which
  // serves as its cancel.
  searchGeneration_->fetch_add(1);
}

QWidget* RestoreWindow::buildVersionPane() {
  versionList_ = new QListWidget;
  versionList_->setAccessibleName("备份日期");
  versionList_->setToolTip("选择一个日期，查看那次备份之后备份中的全部文件");
  versionList_->setAlternatingRowColors(true);  // each date takes two lines
  versionList_->setWordWrap(true);
  versionList_->setItemDelegate(new ShareBarDelegate(versionList_));
  // The smallest window still shows two dates whole, a usual date's title and changes on a line
  // each.
  const QFontMetrics fm = fontMetrics();
  const int scroll = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  // With a line spacing of 16 and a font height of 15 a date takes 2 * 16 + 15 = 47 pixels, and
  // the least height below is 2 * 47 + 8 = 102.
  const int date = 2 * fm.lineSpacing() + fm.height();  // two lines, the bar, the padding
  versionList_->setMinimumSize(
      fm.horizontalAdvance("替换或删除 10 项，新增 10 项；旧版本占用 100.0 KiB") + scroll + 16,
      2 * date + 8);
  // Both a click and the setCurrentRow in onDates arrive here. Row -1 means that the list has no
  // current date.
  connect(versionList_, &QListWidget::currentRowChanged, this, [this](int row) {
    if (row >= 0) chooseVersion(row);
  });
  deleteBtn_ = new QPushButton("删除此版本…");
  deleteBtn_->setToolTip("删除这个日期的备份保留的旧版本，腾出备份磁盘的空间");
  connect(deleteBtn_, &QPushButton::clicked, this, [this] { deleteVersion(); });
  // The same from the list's context menu, on the date the click chose.
  deleteAction_ = new QAction("删除此版本…", versionList_);
  connect(deleteAction_, &QAction::triggered, this, [this] { deleteVersion(); });
  versionList_->addAction(deleteAction_);
  // With this policy the menu is made of the list's own actions, so deleteAction_ has to be added
  // to the list, not just connected.
  versionList_->setContextMenuPolicy(Qt::ActionsContextMenu);
  auto* pane = new QWidget;
  auto* layout = new QVBoxLayout(pane);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(boldLabel("备份日期"));
  layout->addWidget(versionList_, 1);
  layout->addWidget(deleteBtn_, 0, Qt::AlignLeft);
  return pane;
}

QWidget* RestoreWindow::buildEntryPane() {
  searchEntry_ = new QLineEdit;
  searchEntry_->setAccessibleName("搜索");
  searchEntry_->setPlaceholderText("按名称或路径的一部分搜索");
  searchEntry_->setClearButtonEnabled(true);
  // start() on a running timer begins its delay again, so the search waits until the typing has
  // paused.
  connect(searchEntry_, &QLineEdit::textChanged, this, [this] { searchTimer_->start(); });
  model_ = new EntriesModel(this);
  entryTable_ = new QTableView;
  entryTable_->setAccessibleName("这个日期备份中的文件");
  // Has to precede the header's section modes and the selection connection below: the columns come
  // from the model, and setModel gives the table a new selection model.
  entryTable_->setModel(model_);
  entryTable_->setSelectionBehavior(QAbstractItemView::SelectRows);
  entryTable_->setSelectionMode(QAbstractItemView::SingleSelection);
  entryTable_->setTextElideMode(Qt::ElideMiddle);
  entryTable_->setWordWrap(false);
  entryTable_->setShowGrid(false);
  entryTable_->verticalHeader()->hide();
  // Fixed row heights and column widths: nothing is measured row by row, however many there are.
  entryTable_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  entryTable_->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
  QHeaderView* header = entryTable_->horizontalHeader();
  header->setSectionResizeMode(EntriesModel::Path, QHeaderView::Stretch);
  header->setSectionResizeMode(EntriesModel::Size, QHeaderView::Fixed);
  header->setSectionResizeMode(EntriesModel::Modified, QHeaderView::Fixed);
  header->resizeSection(EntriesModel::Size, fontMetrics().horizontalAdvance("1023.9 MiB") + 24);
  header->resizeSection(EntriesModel::Modified,
                        fontMetrics().horizontalAdvance("2026-12-31 23:59") + 24);
  // The smallest window shows a few rows whole, with their size and date beside about a dozen
  // characters of the path: the path is cut in its middle, never a column.
  const int scroll = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  const int row = entryTable_->verticalHeader()->defaultSectionSize();
  // With rows of 24 and a scroll bar of 16 the least height is 24 * 6 + 16 + 8 = 168.
  entryTable_->setMinimumSize(
      header->sectionSize(EntriesModel::Size) + header->sectionSize(EntriesModel::Modified) +
          fontMetrics().horizontalAdvance(QString(12, QChar(0x6587))) + scroll + 8,
      row * 6 + scroll + 8);
  connect(entryTable_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { updateButtons(); });
  countLabel_ = new QLabel;
  busyBar_ = new QProgressBar;
  busyBar_->setAccessibleName("正在读取");
  busyBar_->setRange(0, 0);  // moves without a share of work: the reading says nothing of it
  busyBar_->setTextVisible(false);
  busyBar_->setMaximumWidth(160);
  busyBar_->hide();
  auto* searchTitle = new QLabel("搜索");
  searchTitle->setBuddy(searchEntry_);
  auto* searchRow = new QHBoxLayout;
  searchRow->addWidget(searchTitle);
  searchRow->addWidget(searchEntry_, 1);
  auto* countRow = new QHBoxLayout;
  countRow->addWidget(countLabel_);
  countRow->addWidget(busyBar_);
  countRow->addStretch(1);
  auto* pane = new QWidget;
  auto* layout = new QVBoxLayout(pane);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addLayout(searchRow);
  layout->addWidget(entryTable_, 1);
  layout->addLayout(countRow);
  return pane;
}

QLayout* RestoreWindow::buildActions() {
  restoreBtn_ = new QPushButton("恢复到原位置");
  restoreBtn_->setToolTip(
      "把所选项目恢复成这个日期时的样子，放回备份时的位置；那里已有的文件保持不动，恢复的副本另起名"
      "字");
  restoreToBtn_ = new QPushButton("恢复到…");
  restoreToBtn_->setToolTip("把所选项目恢复成这个日期时的样子，放到选择的文件夹");
  cancelBtn_ = new QPushButton("取消");
  cancelBtn_->setAccessibleName("取消恢复或校验");
  verifyBtn_ = new QPushButton("校验备份…");
  verifyBtn_->setToolTip(
      "读回备份中每个日期的每个文件，与备份时记下的校验值比较，找出损坏或缺失的文件");
  bar_ = new QProgressBar;
  bar_->setAccessibleName("恢复进度");
  bar_->setRange(0, kBarSteps);
  bar_->setValue(0);
  statusLabel_ = new ElidedLabel;
  statusLabel_->setAccessibleName("状态");
  connect(restoreBtn_, &QPushButton::clicked, this, [this] { restoreHere(); });
  connect(restoreToBtn_, &QPushButton::clicked, this, [this] { restoreTo(); });
  connect(cancelBtn_, &QPushButton::clicked, this, [this] {
    // One button serves both tasks. updateButtons enables it while restoring_ or verifying_ is
    // set, so when it is not a verify it is a restore.
    verifying_ ? cancelVerify() : cancelRestore();
  });
  connect(verifyBtn_, &QPushButton::clicked, this, [this] { startVerify(); });
  auto* row = new QHBoxLayout;
  row->addWidget(restoreBtn_);
  row->addWidget(restoreToBtn_);
  row->addWidget(cancelBtn_);
  row->addWidget(statusLabel_, 1);
  row->addWidget(verifyBtn_);
  return row;
}

// Gives the read a number and a token of its own. The cancelled token is replaced before the
// capture, since the new read would otherwise start out cancelled. Cancelling alone is not enough:
// a result may already be posted, and the receiver drops it because its number is no longer
// readSeq_.
void RestoreWindow::startReading(std::function<void(const base::CancelToken&, uint64_t)> read) {
  readCancel_.cancel();  // what it read before is no longer wanted
  readCancel_ = base::CancelToken();
  readTask_.run(
      [read = std::move(read), cancel = readCancel_, seq = ++readSeq_] { read(cancel, seq); });
}

void RestoreWindow::setReading(bool reading) {
  busyBar_->setVisible(reading);
}

// Empties everything shown before the read begins, so that no button acts on a date or entry from
// before. The row is carried through the worker to onDates, which selects it.
void RestoreWindow::reload(int row) {
  // Silenced so that no row change reaches chooseVersion while dates_ still holds the old dates.
  versionList_->blockSignals(true);
  versionList_->clear();
  versionList_->blockSignals(false);
  dates_.clear();
  model_->clear();
  updateCount();
  updateButtons();
  // A pending notice_ leaves the status text alone; onDates shows the notice when the dates are
  // there.
  if (notice_.isEmpty()) statusLabel_->setText("正在读取备份…");
  setReading(true);
  QPointer<RestoreWindow> self(this);
  std::string dst = dst_;
  startReading([self, dst, row](const base::CancelToken& cancel, uint64_t seq) {
    // The settings and the drives are read on the worker too, along with the runs, so that a slow
    // disk does not hold up the window.
    auto runs = backup::ListRuns(dst, cancel);
    std::string origin = backup::OriginOf(dst);
    bool known = remember::OriginKnown(config::Load(), dst, origin, drives::List());
    post([self, seq, runs = std::move(runs), origin, known, row] {
      // self is tested in the posted call rather than on the worker, as the window can go between
      // the two.
      if (self && self->readSeq_ == seq) self->onDates(runs, origin, known, row);
    });
  });
}

void RestoreWindow::onDates(const std::expected<std::vector<backup::RunInfo>, base::Error>& r,
                            const std::string& origin, bool known, int row) {
  origin_ = origin;
  originKnown_ = known;
  originLabel_->setText(origin_.empty() ? "原位置：未知（请用「恢复到…」选择文件夹）"
                                        : "原位置：" + qs(origin_));
  // Taken out before the error check, so a notice is used up by one reading, even a failed one,
  // and cannot turn up after a later one.
  QString notice = std::exchange(notice_, {});
  if (!r) {
    // Just the failed path hides the busy bar. On success setCurrentRow below starts the reading
    // of the entries, and onEntries hides it.
    setReading(false);
    // A cancelled read has nothing to tell the user, so the status text stays.
    if (!base::isError(r.error(), base::cancelledError())) {
      statusLabel_->setText("无法读取备份：" + qs(words::say(r.error())));
    }
    return;
  }
  dates_ = backupDates(*r);
  int64_t kept = 0;  // the history of all dates together: each date's bar is its part of it
  // Summed in a pass of its own, since each share needs the total: dates of 100, 300 and 600 bytes
  // make 1000, and the second is then measured as 300 of 1000.
  for (const BackupDate& d : dates_) kept += d.bytes;
  for (const BackupDate& d : dates_) {
    auto* item = new QListWidgetItem(d.shown() + "\n" + d.detail, versionList_);
    item->setToolTip(dateToolTip(d));
    if (d.run.empty()) continue;  // no history: nothing to share
    const double share = shareOf(d.bytes, kept);
    item->setData(kShareRole, share);
    item->setData(Qt::AccessibleTextRole,
                  d.shown() + "\n" + d.detail + "（" + shareText(share) + "）");
  }
  statusLabel_->setText(notice.isEmpty() ? datesSummary(r->size()) : notice);
  // A row past the end falls back to the last date: row 5 of 3 dates becomes 2. The change of row
  // calls chooseVersion, so dates_ has to be filled by now.
  versionList_->setCurrentRow(std::clamp(row, 0, static_cast<int>(dates_.size()) - 1));
}

void RestoreWindow::chooseVersion(int row) {
  if (row < 0 || static_cast<size_t>(row) >= dates_.size()) return;
  // Copied before the model is cleared, as the entry lives there. With nothing chosen the older
  // path stays: a file chosen at one date and missing at the next is selected again at a third
  // that has it.
  if (const backup::AsOfEntry* e = currentEntry()) keepRel_ = e->Entry.Rel;
  model_->clear();
  updateCount();
  updateButtons();
  const BackupDate& date = dates_[static_cast<size_t>(row)];
  // After updateCount, which writes the same label.
  countLabel_->setText("正在读取「" + date.title + "」的全部文件…");
  setReading(true);
  QPointer<RestoreWindow> self(this);
  // Copies for the worker: `date` points into dates_, which a reload clears while the worker may
  // still be reading.
  std::string dst = dst_, run = date.run;
  startReading([self, dst, run](const base::CancelToken& cancel, uint64_t seq) {
    auto entries = readAsOf(dst, run, cancel);
    post([self, seq, entries = std::move(entries)]() mutable {
      if (self && self->readSeq_ == seq) self->onEntries(std::move(entries));
    });
  });
}

void RestoreWindow::onEntries(std::expected<Entries, base::Error> r) {
  setReading(false);
  if (!r) {
    if (!base::isError(r.error(), base::cancelledError())) {
      countLabel_->setText("无法读取文件列表：" + oneLine(qs(words::say(r.error()))));
    }
    return;
  }
  // Shared and const, so that a search can go on reading these entries on its thread after the
  // model has moved to others.
  model_->setEntries(std::make_shared<const Entries>(std::move(*r)));
  // The old filter is applied to the new date. applySearch ends in onFiltered, which does the
  // count and the selection itself.
  if (!searchEntry_->text().isEmpty()) return applySearch();
  updateCount();
  selectKept();
}

// Looks through the rows now shown, so an active search can leave the kept entry out. keepRel_ is
// then left as it is, and the entry is selected again once the filter shows it.
void RestoreWindow::selectKept() {
  if (keepRel_.empty()) return;
  for (int row = 0; row < model_->rowCount(); ++row) {
    if (model_->entryAt(row)->Entry.Rel != keepRel_) continue;
    entryTable_->selectRow(row);
    entryTable_->scrollTo(model_->index(row, 0), QAbstractItemView::PositionAtCenter);
    return;
  }
}

void RestoreWindow::applySearch() {
  // For direct calls: a delay still running would start the same search a second time.
  searchTimer_->stop();
  std::shared_ptr<const Entries> all = model_->entries();
  if (!all) return;
  std::string query = fsPath(searchEntry_->text().trimmed());
  // With the generation at 4 this search gets 5. The next raises it to 6, and the search holding 5
  // finds itself outdated.
  uint64_t mine = searchGeneration_->fetch_add(1) + 1;
  // An empty or blank field takes all rows at once, without a worker; the raised generation still
  // outdates a search under way.
  if (query.empty()) return onFiltered(mine, matchingRows(*all, "", *searchGeneration_, mine));
  countLabel_->setText("正在搜索…");
  QPointer<RestoreWindow> self(this);
  // The worker holds its own references to the entries and the counter, so both outlast a change
  // of date or the window's end.
  searchTask_.run([self, all, query, mine, gen = searchGeneration_] {
    std::vector<uint32_t> rows = matchingRows(*all, query, *gen, mine);
    // An outdated search posts nothing. onFiltered compares once more, for a search begun after
    // this check.
    if (gen->load() != mine) return;
    post([self, mine, rows = std::move(rows)]() mutable {
      if (self) self->onFiltered(mine, std::move(rows));
    });
  });
}

void RestoreWindow::onFiltered(uint64_t generation, std::vector<uint32_t> rows) {
  if (searchGeneration_->load() != generation) return;  // a newer search is under way
  model_->setRows(std::move(rows));
  updateCount();
  updateButtons();
  selectKept();
}

void RestoreWindow::updateCount() {
  const auto& all = model_->entries();
  if (!all) return countLabel_->clear();
  // Trimmed as in applySearch, so a field of blanks counts as no search.
  if (searchEntry_->text().trimmed().isEmpty()) {
    return countLabel_->setText(QString("共 %1 项").arg(all->size()));
  }
  countLabel_->setText(QString("找到 %1 项（共 %2 项）").arg(model_->rowCount()).arg(all->size()));
}

// The pointer leads into dates_ and holds until they are read again. The bounds check gives null
// for row -1, as after the list was cleared.
const BackupDate* RestoreWindow::currentDate() const {
  int row = versionList_->currentRow();
  return row >= 0 && static_cast<size_t>(row) < dates_.size() ? &dates_[static_cast<size_t>(row)]
                                                              : nullptr;
}

const backup::AsOfEntry* RestoreWindow::currentEntry() const {
  QModelIndexList rows = entryTable_->selectionModel()->selectedRows();
  // Single selection leaves at most one row. It is a row of the filtered view, which entryAt turns
  // into the entry.
  return rows.isEmpty() ? nullptr : model_->entryAt(rows.front().row());
}

QString RestoreWindow::titleOf(const std::string& run) const {
  for (const BackupDate& d : dates_) {
    if (d.run == run) return d.title;
  }
  // A run without a date in the list is named by the run itself.
  return qs(run);
}

// Works out each state anew from the flags, so it can be called after any change in any order.
// Restoring in place also needs a known origin_. A writing run bars verifying and deleting, not
// restoring. The list is disabled while busy, so the date cannot change under a task.
void RestoreWindow::updateButtons() {
  const BackupDate* date = currentDate();
  bool chosen = date && currentEntry();
  restoreBtn_->setEnabled(chosen && !busy() && !origin_.empty());
  restoreToBtn_->setEnabled(chosen && !busy());
  cancelBtn_->setEnabled(restoring_ || verifying_);
  verifyBtn_->setEnabled(!busy() && !runWrites_);
  versionList_->setEnabled(!busy());
  // An empty run is the current backup without history: there are no old versions to delete.
  deleteBtn_->setEnabled(date && !date->run.empty() && !busy() && !runWrites_);
  deleteAction_->setEnabled(deleteBtn_->isEnabled());
}

// Has an effect only after the finished task's flag is cleared, as busy() would still hold it
// back. close() comes round to closeEvent, which now accepts. On true the window is on its way
// out, and the caller should leave it alone.
bool RestoreWindow::goneOnceIdle() {
  if (!closing_ || busy()) return false;
  close();
  return true;
}

// Can run twice for one window: first during a task, where it hides and ignores the event, then
// from goneOnceIdle, where it accepts. Reads and searches are stopped in both cases, as they do
// not count as busy.
void RestoreWindow::closeEvent(QCloseEvent* event) {
  readCancel_.cancel();
  searchGeneration_->fetch_add(1);
  if (!busy()) {
    event->accept();
    return;
  }
  // Out of sight at once; the window goes when the task has stopped, which leaves nothing half
  // restored behind (a deletion under way is let finish).
  closing_ = true;
  restoreCancel_.cancel();
  verifyCancel_.cancel();
  hide();
  event->ignore();
}

}  // namespace kelvo::ui
