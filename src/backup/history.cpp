/*
 * Turns a run's local start time and its place within that second into a folder name and back, and
 * lists the history folders whose names read back, sorted by time, then place. A history that
 * cannot be opened or read gives an empty list, not an error.
 */
#include "backup/history.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "base/confined.h"
#include "base/dir_names.h"
#include "base/fd.h"
#include "base/format.h"
#include "base/fs.h"
#include "base/path.h"

namespace kelvo::backup {

using base::Error;

std::string runName(std::time_t when, int seq) {
  std::string name = base::localTime(when, "%Y-%m-%d_%H%M%S");
  if (seq > 1) name += base::format(".%03d", seq);
  return name;
}

std::optional<RunId> runId(std::string_view name) {
  struct tm t {};
  int n = 0;
  std::string s(name);
  // The count from %n must be the full 17 characters: "2024-1-05_101500" fills all six fields but
  // ends at 16, so it is refused.
  if (std::sscanf(s.c_str(), "%4d-%2d-%2d_%2d%2d%2d%n", &t.tm_year, &t.tm_mon, &t.tm_mday,
                  &t.tm_hour, &t.tm_min, &t.tm_sec, &n) != 6 ||
      n != 17) {
    return std::nullopt;
  }
  // Later runs of the same second: ".002" to ".999"; older backups wrote "_2", "_3", ...
  std::string_view rest = name.substr(17);
  int seq = 1;
  if (!rest.empty()) {
    bool dotted = rest.size() == 4 && rest[0] == '.';
    bool old = rest.size() >= 2 && rest[0] == '_';
    std::string_view digits = rest.substr(1);
    // At most six digits, so std::stoi cannot overflow.
    if ((!dotted && !old) || digits.find_first_not_of("0123456789") != std::string_view::npos ||
        digits.size() > 6) {
      return std::nullopt;
    }
    seq = std::stoi(std::string(digits));
    if (seq < 2) return std::nullopt;
  }
  t.tm_year -= 1900;
  t.tm_mon -= 1;
  t.tm_isdst = -1;
  std::time_t when = std::mktime(&t);
  // mktime carries impossible dates over: 2023-02-30 becomes 2 March, whose name differs from the
  // one given, so it is refused.
  if (when == -1 || runName(when) != s.substr(0, 17)) return std::nullopt;
  return RunId{when, seq};
}

std::optional<std::time_t> runTime(std::string_view name) {
  auto id = runId(name);
  if (!id) return std::nullopt;
  return id->when;
}

std::vector<HistoryRun> historyRunsAt(int historyFd) {
  std::vector<HistoryRun> runs;
  if (auto names = base::readDirNames(historyFd)) {
    for (base::DirName& n : *names) {
      // Some file systems report no type; such entries are judged by their name alone.
      if (n.type != DT_DIR && n.type != DT_UNKNOWN) continue;
      if (auto id = runId(n.name)) runs.push_back({std::move(n.name), id->when, id->seq});
    }
  }
  std::sort(runs.begin(), runs.end(), [](const HistoryRun& a, const HistoryRun& b) {
    return a.when != b.when ? a.when < b.when : a.seq < b.seq;
  });
  return runs;
}

std::vector<HistoryRun> historyRuns(const std::string& dst) {
  base::Fd dstFd(::open(dst.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dstFd) return {};
  base::Fd fd(base::openDirBeneath(dstFd.get(), kHistoryDir));
  if (!fd) return {};
  return historyRunsAt(fd.get());
}

}  // namespace kelvo::backup
