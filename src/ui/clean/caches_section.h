#pragma once

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QWidget>
#include <string>
#include <vector>

#include "base/cancel.h"
#include "caches/caches.h"
#include "ui/clean/caches_model.h"
#include "ui/widgets/util.h"
#include "ui/widgets/worker.h"

namespace kelvo::ui {

// What cleaning the ticked caches came to.
struct CachesRun {
  std::vector<caches::Cleaned> cleaned;
  bool stopped = false;
};
// The status line after a clean: counts, the space freed, what waits in the Trash.
QString cachesOutcomeText(const CachesRun& run);

// The clean view's "全局缓存" section: after a scan of the home folder it lists the caches that the
// tools keep there, largest first, none ticked until the user ticks it, and cleans the ticked ones
// the tool's own way or into the Trash, with the tools' output in its log. UI thread only; the
// finding and the cleaning run on a thread of its own.
class CachesSection : public QWidget {
 public:
  explicit CachesSection(QWidget* win);
  ~CachesSection() override;

  // A scan of `root` has ended; after one of the home folder the caches are found again.
  void afterScan(const std::string& root);
  // Finds and measures the caches of the home folder.
  void find();
  // Asks, then cleans the ticked caches.
  void clean();
  // Stops a clean after the tool that runs (which is stopped too), or a measuring.
  void stop();
  void setSel(const std::string& path, bool v);
  void updateSum();

  std::vector<caches::Found> found;
  Selection sel;
  bool busy = false;  // finding or cleaning
  QLabel* statusLabel;
  QLabel* sumLabel;
  QLabel* spaceLabel;  // what the caches free together, beside the title
  QPushButton* cleanBtn;
  QPushButton* stopBtn;
  QTableView* table;
  QPlainTextEdit* logView;
  CachesModel* model;

 private:
  void buildTable();
  void setBusy(bool b);
  void setStatus(const QString& text);
  void log(const QString& line);
  void onFound(caches::FindOutcome out);
  void doClean(std::vector<caches::Found> chosen);
  void onCleaned(const CachesRun& run);

  QWidget* win_;
  std::string home_;
  QString outcome_;  // the last clean's, kept above the status of the search that follows it
  bool keepTicks_ = false;  // the search under way follows a clean: the user's ticks stay
  base::CancelToken cancel_;
  Worker task_;
};

}  // namespace kelvo::ui
