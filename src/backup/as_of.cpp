// The backup as it stood after any run, put together from the mirror and the runs after it
// without copying anything: where a later run kept an entry, that copy is how it was; where a
// later run made it anew, it was not there yet; what no later run touched is as the mirror has it.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <unordered_map>

#include "backup/history.h"
#include "backup/record.h"
#include "backup/internal.h"
#include "backup/restore.h"
#include "base/confined.h"
#include "base/fd.h"
#include "base/path.h"

namespace kelvo::backup {

using base::Error;

namespace {

// A date as the user writes it, in local time; a date alone stands for the end of that day.
std::optional<std::time_t> parseDate(const std::string& text) {
  struct tm t {};
  int n = 0, hour = 23, min = 59, sec = 59;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &t.tm_year, &t.tm_mon, &t.tm_mday, &n) != 3) {
    return std::nullopt;
  }
  std::string rest = text.substr(static_cast<size_t>(n));
  if (!rest.empty()) {
    int m = 0;
    sec = 0;
    if ((rest[0] != ' ' && rest[0] != 'T') ||
        std::sscanf(rest.c_str() + 1, "%2d:%2d%n:%2d%n", &hour, &min, &m, &sec, &m) < 2 ||
        static_cast<size_t>(m) + 1 != rest.size()) {
      return std::nullopt;
    }
  }
  t.tm_year -= 1900;
  t.tm_mon -= 1;
  t.tm_hour = hour;
  t.tm_min = min;
  t.tm_sec = sec;
  t.tm_isdst = -1;
  int wantDay = t.tm_mday, wantMon = t.tm_mon;
  std::time_t when = std::mktime(&t);
  if (when == -1 || t.tm_mday != wantDay || t.tm_mon != wantMon) return std::nullopt;
  return when;
}

struct StringHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// The first thing the runs after the chosen one did to each path they touched.
struct FirstTouch {
  size_t run;  // index among the later runs
  RunChange::Kind kind;
  size_t said;  // its place among everything the records say, in the order they say it
};
using Touches = std::unordered_map<std::string, FirstTouch, StringHash, std::equal_to<>>;

// The earliest change of an entry's bits or time in place.
struct FirstMeta {
  size_t run;
  FolderState was;
};
using Metas = std::unordered_map<std::string, FirstMeta, StringHash, std::equal_to<>>;

// An entry as its version holds it, with the bits and time it had then where a run after the
// chosen one, and before `until`, changed them in place.
AsOfEntry asItWas(const Metas& metas, std::string rel, const std::string& stored,
                  const struct stat& st, std::string version, size_t until) {
  AsOfEntry e{entryOf(std::move(rel), st, stored), std::move(version)};
  auto it = metas.find(e.Entry.Rel);
  if (it != metas.end() && it->second.run < until) {
    e.Entry.Mode = (e.Entry.Mode & S_IFMT) | it->second.was.mode;
    e.Entry.Modified = it->second.was.mtime.tv_sec;
    e.Entry.ModifiedNsec = static_cast<int32_t>(it->second.was.mtime.tv_nsec);
  }
  return e;
}

// The earliest touch of `rel` or of a folder above it: that run decides where its version lies.
// Within one record the first said counts: a deleted run's record comes before the next run's own
// in the record they share, and what it made or lost holds for the dates before both.
const FirstTouch* decidingTouch(const Touches& touches, std::string_view rel) {
  const FirstTouch* best = nullptr;
  for (size_t end = rel.size();;) {
    auto it = touches.find(rel.substr(0, end));
    if (it != touches.end() && (!best || it->second.said < best->said)) best = &it->second;
    size_t slash = rel.rfind('/', end - 1);
    if (slash == std::string_view::npos || slash == 0) break;
    end = slash;
  }
  return best;
}

// A run of an older backup recorded nothing: each file or link its folder holds was kept by it.
void touchesOfUnrecorded(const std::string& root, size_t index, Touches& touches, size_t& said) {
  (void)walkVersion(root, false, {}, [&](const std::string& rel, const std::string&,
                                         const struct stat& st) {
    if (!S_ISDIR(st.st_mode)) touches.try_emplace(rel, FirstTouch{index, RunChange::Kept, said++});
  });
}

// Paths compared in the order of the tree: a folder's entries by byte order, each followed by
// what lies below it.
bool treeLess(const AsOfEntry& a, const AsOfEntry& b) {
  return treeBefore(a.Entry.Rel, b.Entry.Rel);
}

bool within(std::string_view rel, std::string_view under) {
  return under.empty() || rel == under ||
         (rel.size() > under.size() && rel.starts_with(under) && rel[under.size()] == '/');
}

// Every entry's folders are listed too: those a run without a record holds only as the parents
// of what it kept come from that run.
template <typename Folders>
void addMissingParents(std::vector<AsOfEntry>& out, const Folders& folders,
                       std::string_view under) {
  std::unordered_map<std::string_view, bool> listed;
  for (const AsOfEntry& e : out) listed.emplace(e.Entry.Rel, true);
  std::vector<AsOfEntry> parents;
  for (const AsOfEntry& e : out) {
    std::string_view rel = e.Entry.Rel;
    for (size_t slash = rel.rfind('/'); slash != std::string_view::npos; slash = rel.rfind('/')) {
      rel = rel.substr(0, slash);
      if (!within(rel, under) || listed.count(rel)) break;
      auto it = folders.find(rel);
      if (it == folders.end()) break;
      listed.emplace(it->second.Entry.Rel, true);
      parents.push_back(it->second);
    }
  }
  out.insert(out.end(), parents.begin(), parents.end());
}

// The entries whose version went with a deleted run, each listed once at the top of what is
// gone; within a gone folder, `under` itself.
void addGone(std::vector<AsOfEntry>& out, const Touches& touches, const std::string& under) {
  bool underGone = false;
  for (const auto& [rel, t] : touches) {
    if (t.kind != RunChange::Lost || decidingTouch(touches, rel) != &t) continue;
    std::string shown;
    if (within(rel, under)) {
      shown = rel;
    } else if (!underGone && within(under, rel)) {
      shown = under;
      underGone = true;
    } else {
      continue;
    }
    AsOfEntry e;
    e.Entry.Rel = std::move(shown);
    e.Gone = true;
    out.push_back(std::move(e));
  }
}

}  // namespace

std::expected<std::string, Error> RunAsOf(const std::string& dst, const std::string& when) {
  std::vector<HistoryRun> runs = historyRuns(dst);
  if (runId(when)) {
    for (const HistoryRun& r : runs) {
      if (r.name == when) return r.name;
    }
    return std::unexpected(Error::make(ErrorKind::NoSuchVersion, {when}));
  }
  std::optional<std::time_t> t = parseDate(when);
  if (!t) {
    return std::unexpected(Error::make(ErrorKind::UnknownDate, {when}));
  }
  const HistoryRun* last = nullptr;
  for (const HistoryRun& r : runs) {
    if (r.when <= *t) last = &r;
  }
  if (!last) return std::unexpected(Error::make(ErrorKind::NothingBefore, {when}));
  return last->name;
}

std::expected<std::vector<AsOfEntry>, Error> ListAsOf(const std::string& dst,
                                                      const std::string& run,
                                                      const std::string& under,
                                                      const base::CancelToken& cancel) {
  std::vector<HistoryRun> runs = historyRuns(dst);
  auto at =
      std::find_if(runs.begin(), runs.end(), [&](const HistoryRun& r) { return r.name == run; });
  if (at == runs.end()) return std::unexpected(Error::make(ErrorKind::NoSuchVersion, {run}));
  std::vector<HistoryRun> later(at + 1, runs.end());
  std::string history = base::path::join(dst, kHistoryDir);
  Touches touches;
  Metas metas;
  size_t said = 0;
  base::Fd historyFd(::open(history.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  // The record of deleted newest runs comes after every run left.
  for (size_t i = 0; i <= later.size(); ++i) {
    const bool run = i < later.size();
    RunChanges changes = !historyFd
                             ? RunChanges{}
                             : readChanges(historyFd.get(), run ? later[i].name : kLaterChanges);
    if (run && !changes.known) touchesOfUnrecorded(history + "/" + later[i].name, i, touches, said);
    for (RunChange& c : changes.events) {
      if (c.kind == RunChange::Meta) {
        metas.try_emplace(std::move(c.rel), FirstMeta{i, c.was});
      } else {
        touches.try_emplace(std::move(c.rel), FirstTouch{i, c.kind, said++});
      }
    }
  }

  std::vector<AsOfEntry> out;
  Error err = walkVersion(dst, true, cancel,
                          [&](const std::string& rel, const std::string& stored,
                              const struct stat& st) {
                            if (within(rel, under) && !decidingTouch(touches, rel)) {
                              out.push_back(asItWas(metas, rel, stored, st, "", later.size()));
                            }
                          });
  // The folders of the runs, for the parents of what an older run kept without a record.
  std::unordered_map<std::string, AsOfEntry, StringHash, std::equal_to<>> folders;
  for (size_t i = 0; i < later.size() && !err; ++i) {
    err = walkVersion(history + "/" + later[i].name, false, cancel,
                      [&](const std::string& rel, const std::string& stored,
                          const struct stat& st) {
                        if (!within(rel, under)) return;
                        const FirstTouch* t = decidingTouch(touches, rel);
                        if (t && t->run == i && t->kind == RunChange::Kept) {
                          out.push_back(asItWas(metas, rel, stored, st, later[i].name, i));
                        } else if (S_ISDIR(st.st_mode)) {
                          folders.try_emplace(rel,
                                              AsOfEntry{entryOf(rel, st, stored), later[i].name});
                        }
                      });
  }
  if (err)
    return std::unexpected(base::isError(err, base::cancelledError()) ? base::cancelledError()
                                                                      : err);
  addGone(out, touches, under);
  addMissingParents(out, folders, under);
  std::sort(out.begin(), out.end(), treeLess);
  return out;
}

}  // namespace kelvo::backup
