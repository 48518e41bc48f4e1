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

  bool busy() const { return busy_; }  // finding or cleaning
  const std::vector<caches::Found>& found() const { return found_; }
  const Selection& selection() const { return sel_; }
  // The section's widgets, for tests, which use them as a user would.
  QLabel* statusLabel() const { return statusLabel_; }
  QLabel* spaceLabel() const { return spaceLabel_; }  // what the caches free together
  QPushButton* cleanButton() const { return cleanBtn_; }
  QPushButton* stopButton() const { return stopBtn_; }
  QTableView* table() const { return table_; }
  QPlainTextEdit* logView() const { return logView_; }
  CachesModel* model() const { return model_; }

 private:
  void buildTable();
  void setBusy(bool b);
  void setStatus(const QString& text);
  void log(const QString& line);
  void onFound(caches::FindOutcome out);
  void doClean(std::vector<caches::Found> chosen);
  void onCleaned(const CachesRun& run);

  std::vector<caches::Found> found_;
  Selection sel_;
  bool busy_ = false;
  QLabel* statusLabel_;
  QLabel* sumLabel_;
  QLabel* spaceLabel_;  // what the caches free together, beside the title
  QPushButton* cleanBtn_;
  QPushButton* stopBtn_;
  QTableView* table_;
  QPlainTextEdit* logView_;
  CachesModel* model_;
  QWidget* win_;
  std::string home_;
  QString outcome_;  // the last clean's, kept above the status of the search that follows it
  bool keepTicks_ = false;  // the search under way follows a clean: the user's ticks stay
  base::CancelToken cancel_;
  Worker task_;
};

}  // namespace kelvo::ui
