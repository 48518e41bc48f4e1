#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "backup/history.h"
#include "backup/internal.h"
#include "base/cancel.h"
#include "base/dir_chain.h"
#include "base/error.h"
#include "base/stat_batch.h"

namespace kelvo::backup {

// One entry of a source folder with its status.
struct SourceChild {
  std::string name;
  FileInfo info;
  base::DirId id;
};

// One source folder as listed: its entries in byte order, temporary entries of a killed run and
// what the exclusions match left out.
struct SourceFolder {
  std::string rel;  // "" for the root
  base::DirId id;
  std::vector<SourceChild> children;
  int64_t excluded = 0;
  bool holdsHistoryName = false;  // the root holds an entry named like the backup's history
  base::Error err;  // the folder could not be read in full: what it holds is not all known
};

// The source tree, folder by folder, in the order the planner walks it: a folder's listing comes
// before those of its subfolders, which come in byte order. With `threaded`, one worker reads
// ahead while the caller works on what it has read (the queue between them is bounded); else
// each folder is read when it is asked for.
class SourceFeed {
 public:
  // `historyAtTop`: a .kelvo-history at the root is the backup's own name (holdsHistoryName),
  // not an entry.
  SourceFeed(std::string root, const excluder& ex, base::CancelToken cancel, bool threaded,
             bool historyAtTop = true);
  ~SourceFeed();
  SourceFeed(const SourceFeed&) = delete;
  SourceFeed& operator=(const SourceFeed&) = delete;

  // The next folder; null once the tree is done, or when it was cancelled or the root could not
  // be read (error() then says why).
  std::unique_ptr<SourceFolder> next();
  base::Error error();

 private:
  struct Frame {
    std::string rel;
    std::vector<std::string> subfolders;
    size_t next = 0;
  };
  std::unique_ptr<SourceFolder> produce();
  std::unique_ptr<SourceFolder> listRoot();
  std::unique_ptr<SourceFolder> list(int fd, std::string rel, base::DirId id);
  void work();

  std::string root_;
  const excluder& ex_;
  base::CancelToken cancel_;
  base::DirChain chain_{base::Mounts::Cross};  // a source may span mounts: it is only read
  std::vector<Frame> frames_;
  bool started_ = false;
  std::unique_ptr<base::StatBatch> batch_;  // made on the thread that produces: rings are per thread
  base::Error err_;

  bool threaded_;
  bool historyAtTop_;
  std::mutex mu_;
  std::condition_variable changed_;
  std::deque<std::unique_ptr<SourceFolder>> queue_;
  size_t queuedEntries_ = 0;
  bool done_ = false;
  bool stop_ = false;
  std::thread worker_;
};

}  // namespace kelvo::backup
