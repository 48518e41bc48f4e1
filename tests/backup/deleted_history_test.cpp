// Deleting history never makes what is left lie: the dates before a deleted run restore exactly
// or name what went with it, run names never come back, and nothing is deleted while a run
// writes into the backup.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <random>

#include "backup/history.h"
#include "backup/lock.h"
#include "backup/mirror_support.h"
#include "backup/restore.h"
#include "base/path.h"
#include "words/restore.h"
#include "words/say.h"

namespace kelvo::backup {
namespace {

// A backup with history of `src` into `dst`, as the user's runs make it.
class DeletedHistoryTest : public ::testing::Test {
 protected:
  // One run; with `started`, dated then (runs within one second, as fast runs are).
  void backUp(std::time_t started = 0) {
    Options o = options();
    PlanResult p = MakePlan(o);
    ASSERT_FALSE(p.err) << words::say(p.err);
    if (started) p.plan->Started = started;
    MirrorResult r = Apply(*p.plan, o);
    ASSERT_FALSE(r.err) << words::say(r.err);
    ASSERT_EQ(r.stats.Failed, 0) << (r.stats.Errors.empty() ? ""
                                                            : words::say(r.stats.Errors.front()));
  }
  Options options() const {
    Options o;
    o.Src = from;
    o.Dst = dst;
    o.History = true;
    o.DeleteStale = true;
    return o;
  }
  std::vector<std::string> runNames() const {
    std::vector<std::string> names;
    for (const HistoryRun& r : historyRuns(dst)) names.push_back(r.name);
    return names;
  }
  // The content of an entry as the date lists it, read from where its version lies.
  std::string contentOf(const AsOfEntry& e) const {
    std::string root = e.Version.empty() ? dst : dst + "/" + kHistoryDir + "/" + e.Version;
    return S_ISLNK(e.Entry.Mode)   ? linkText(root + "/" + e.Entry.Rel)
           : S_ISREG(e.Entry.Mode) ? readFile(root + "/" + e.Entry.Rel)
                                   : "";
  }

  TempDir src, out, work;
  std::string from = src.path();  // the source the runs back up
  std::string dst = out / "backup";
};

TEST_F(DeletedHistoryTest, ADateBeforeADeletedRunNamesWhatWentWithItAndNeverShowsALaterVersion) {
  src.file("proj/f", "v1");
  src.file("proj/same", "unchanged");
  backUp();
  src.file("proj/f", "v2-longer");
  backUp();
  src.file("proj/g", "g");
  backUp();
  std::vector<std::string> runs = runNames();
  ASSERT_EQ(runs.size(), 3u);
  ASSERT_TRUE(PruneRun(dst, runs[1]));

  auto first = ListAsOf(dst, runs[0], "proj");
  ASSERT_TRUE(first) << words::say(first.error());
  std::map<std::string, const AsOfEntry*> listed;
  for (const AsOfEntry& e : *first) listed[e.Entry.Rel] = &e;
  ASSERT_TRUE(listed.count("proj/f"));
  EXPECT_TRUE(listed["proj/f"]->Gone) << "a later version under an earlier date";
  EXPECT_FALSE(listed.count("proj/g")) << "made after the date";
  ASSERT_TRUE(listed.count("proj/same"));
  EXPECT_EQ(contentOf(*listed["proj/same"]), "unchanged");

  // The folder as of that date is refused, naming what is gone; what is whole still restores.
  RestoreResult folder = Restore({dst, "", "proj", work.path(), runs[0]}, {});
  ASSERT_TRUE(folder.err);
  EXPECT_NE(words::say(folder.err).find("已随删除的历史版本一起删除"), std::string::npos);
  EXPECT_NE(words::say(folder.err).find("proj/f"), std::string::npos);
  EXPECT_FALSE(exists(work / "proj"));
  RestoreResult same = Restore({dst, "", "proj/same", work.path(), runs[0]}, {});
  ASSERT_FALSE(same.err) << words::say(same.err);
  EXPECT_EQ(readFile(work / "same"), "unchanged");

  // A later deletion keeps the loss known; the newest date is untouched by any of it.
  ASSERT_TRUE(PruneRun(dst, runs[2]));
  auto still = ListAsOf(dst, runs[0], "proj/f");
  ASSERT_TRUE(still);
  ASSERT_EQ(still->size(), 1u);
  EXPECT_TRUE(still->front().Gone);
  src.file("proj/h", "h");
  backUp();
  still = ListAsOf(dst, runs[0], "proj/f");
  ASSERT_TRUE(still);
  ASSERT_EQ(still->size(), 1u);
  EXPECT_TRUE(still->front().Gone);
}

// A folder kept whole by a deleted run: everything below it is gone at the dates before, and a
// listing of a path inside it says so too.
TEST_F(DeletedHistoryTest, AFolderKeptByADeletedRunIsGoneWithAllItHeld) {
  src.file("proj/dir/a", "a");
  src.file("proj/dir/b/c", "c");
  backUp();
  test::removeTree(src / "proj/dir");
  src.file("proj/dir", "now a file");
  backUp();
  backUp();  // changes nothing, but may still be a date
  std::vector<std::string> runs = runNames();
  ASSERT_GE(runs.size(), 2u);
  ASSERT_TRUE(PruneRun(dst, runs[1]));
  auto inside = ListAsOf(dst, runs[0], "proj/dir/b/c");
  ASSERT_TRUE(inside);
  ASSERT_EQ(inside->size(), 1u);
  EXPECT_TRUE(inside->front().Gone);
  EXPECT_EQ(inside->front().Entry.Rel, "proj/dir/b/c");
  RestoreResult r = Restore({dst, "", "proj/dir", work.path(), runs[0]}, {});
  EXPECT_TRUE(r.err);
  EXPECT_FALSE(exists(work / "dir"));
}

// Names only grow: a run after a deleted one in the same second never takes its name, and so
// never sorts before a run that came earlier.
TEST_F(DeletedHistoryTest, ARunNeverTakesTheNameOfADeletedOne) {
  const std::time_t t = std::time(nullptr);
  for (int i = 0; i < 3; ++i) {
    src.file("f", "v" + std::to_string(i));
    backUp(t);
  }
  std::vector<std::string> runs = runNames();
  ASSERT_EQ(runs, (std::vector<std::string>{runName(t), runName(t, 2), runName(t, 3)}));
  ASSERT_TRUE(PruneRun(dst, runs[1]));
  src.file("f", "v3");
  backUp(t);
  EXPECT_EQ(runNames().back(), runName(t, 4));
  // Retention that removes every run, as a full drive makes it, forgets no name either.
  for (const std::string& r : runNames()) ASSERT_TRUE(PruneRun(dst, r));
  src.file("f", "v4");
  backUp(t);
  EXPECT_EQ(runNames(), std::vector<std::string>{runName(t, 5)});
}

// A date is a state the user can tell apart: a run that changed nothing, or was cancelled before
// it changed anything, adds none.
TEST_F(DeletedHistoryTest, ARunThatChangedNothingIsNoDate) {
  src.file("f", "1");
  backUp();
  ::utimensat(AT_FDCWD, from.c_str(), nullptr, 0);  // only the top folder's time differs
  backUp();
  Options o = options();
  o.Cancel.cancel();
  src.file("g", "new");
  EXPECT_TRUE(base::isError(Mirror(o).err, base::cancelledError()));
  EXPECT_EQ(runNames().size(), 1u);
  backUp();
  EXPECT_EQ(runNames().size(), 2u);
}

// Nothing deletes history while a run holds the backup, whichever way it is asked.
TEST_F(DeletedHistoryTest, DeletingHistoryWaitsForTheRunThatWrites) {
  src.file("f", "1");
  backUp();
  src.file("f", "22");
  backUp();
  std::vector<std::string> runs = runNames();
  int dstFd = ::open(dst.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dstFd, 0);
  {
    auto held = DestinationLock::take(dstFd, dst);
    ASSERT_TRUE(held) << words::say(held.error());
    auto pruned = PruneRun(dst, runs[0]);
    ASSERT_FALSE(pruned);
    EXPECT_TRUE(base::isError(pruned.error(), ErrLocked)) << words::say(pruned.error());
    Pruned old = pruneHistory(dst, 0, std::nullopt, std::time(nullptr) + 86400);
    EXPECT_TRUE(base::isError(old.err, ErrLocked)) << words::say(old.err);
    EXPECT_EQ(old.runs, 0);
    EXPECT_EQ(runNames(), runs);
  }
  ::close(dstFd);
  EXPECT_TRUE(PruneRun(dst, runs[0]));
  EXPECT_FALSE(exists(dst + "/" + kHistoryDir + "/" + kLockFile));
}

// A folder made private since the last run is closed before the run writes anything into it,
// not only once the run is over.
TEST_F(DeletedHistoryTest, AFolderMadePrivateIsClosedBeforeAnythingIsWrittenIntoIt) {
  src.file("home/secret/old", "old");
  ::chmod((src / "home/secret").c_str(), 0755);
  backUp();
  ::chmod((src / "home/secret").c_str(), 0700);
  src.file("home/secret/new", "new secret");
  Options o = options();
  const std::string folder = dst + "/home/secret";
  mode_t during = 0;
  o.Progress = [&](const Progress& p) {
    if (p.Current.find("new") != std::string::npos) during = statOf(folder).st_mode & 0777;
  };
  MirrorResult r = Mirror(o);
  ASSERT_FALSE(r.err) << words::say(r.err);
  EXPECT_EQ(during & 077, 0u) << std::oct << during;
  EXPECT_EQ(statOf(folder).st_mode & 0777, 0700u);
}

// A stopped restore counts only what stays: its partial copy is removed, so nothing.
TEST_F(DeletedHistoryTest, AStoppedRestoreCountsNothingOfTheCopyItRemoved) {
  for (int i = 0; i < 4; ++i) src.file("proj/f" + std::to_string(i), std::string(4096, 'x'));
  backUp();
  Options o;
  int reports = 0;
  o.Progress = [&](const Progress&) {
    if (++reports == 3) o.Cancel.cancel();
  };
  RestoreResult r = Restore({dst, "", "proj", work.path(), ""}, o);
  ASSERT_TRUE(base::isError(r.err, base::cancelledError())) << words::say(r.err);
  EXPECT_FALSE(exists(work / "proj"));
  EXPECT_EQ(r.stats.Copied + r.stats.Links, 0);
  EXPECT_EQ(r.stats.Bytes, 0);
}

// A copy restored beside what stands there keeps the whole extension last, and fits the file
// system's limit on a name however long the name was.
TEST_F(DeletedHistoryTest, ARestoredCopyBesideTheOriginalKeepsItsExtensionAndFits) {
  // 3 bytes a character, so a cut anywhere but between characters would show.
  std::string longStem;
  while (longStem.size() < 240) longStem += "长";
  const std::string longName = longStem + ".txt";
  ASSERT_LE(longName.size(), 255u);
  struct Case {
    std::string name, beside;  // beside: the restored name with DATE for the date
  };
  const Case cases[] = {
      {"archive.tar.gz", "archive（恢复 DATE）.tar.gz"},
      {"logs.tar.zst", "logs（恢复 DATE）.tar.zst"},
      {"photo.jpeg", "photo（恢复 DATE）.jpeg"},
      {".bashrc", ".bashrc（恢复 DATE）"},
      {"README", "README（恢复 DATE）"},
  };
  for (const Case& c : cases) src.file(c.name, "kept");
  src.file(longName, "kept");
  backUp();
  const std::string date = runNames().back().substr(0, 10);
  for (const Case& c : cases) {
    RestoreResult r = Restore({dst, "", c.name, src.path(), "", "", words::restoredMark}, {});
    ASSERT_FALSE(r.err) << c.name << ": " << words::say(r.err);
    std::string want = c.beside;
    want.replace(want.find("DATE"), 4, date);
    EXPECT_EQ(base::path::base(r.RestoredTo), want);
  }
  RestoreResult r = Restore({dst, "", longName, src.path(), "", "", words::restoredMark}, {});
  ASSERT_FALSE(r.err) << words::say(r.err);
  std::string name = base::path::base(r.RestoredTo);
  EXPECT_LE(name.size(), 255u);
  EXPECT_TRUE(name.ends_with("）.txt")) << name;
  EXPECT_EQ(
      (name.size() - std::string("（恢复 ").size() - date.size() - std::string("）.txt").size()) %
          3,
      0u)
      << "cut inside a character: " << name;
  EXPECT_EQ(readFile(r.RestoredTo), "kept");
}

// Random histories with random runs deleted: every date left lists each entry exactly as it
// stood then, or as gone, and a restore of it is exact or refused.
TEST_F(DeletedHistoryTest, RandomDeletionsLeaveEveryDateTrue) {
  for (unsigned seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    TempDir w;
    from = src.dir("seed" + std::to_string(seed));
    dst = out / ("backup" + std::to_string(seed));
    auto at = [&](const std::string& rel) { return from + "/" + rel; };
    std::mt19937 rng(seed);
    const std::vector<std::string> names = {"p/a", "p/b", "p/d/c", "p/d/e", "p/x"};
    std::vector<std::map<std::string, std::string>> states;  // files and contents after each run
    const std::time_t t = std::time(nullptr);
    std::time_t started = t;
    for (int run = 0; run < 6; ++run) {
      std::filesystem::create_directories(at("p/d"));
      for (const std::string& n : names) {
        switch (rng() % 4) {
          case 0:
            test::removeTree(at(n));
            break;
          case 1:
            std::ofstream(at(n)) << "run" + std::to_string(run) + std::string(rng() % 3, '+');
            break;
          case 2:  // a file becomes a folder, a folder a file
            if (std::filesystem::is_directory(at("p/t"))) {
              test::removeTree(at("p/t"));
              std::ofstream(at("p/t")) << "file in run " << run;
            } else {
              test::removeTree(at("p/t"));
              std::filesystem::create_directories(at("p/t"));
              std::ofstream(at("p/t/in")) << "inside in run " << run;
            }
            break;
          default:
            break;  // unchanged
        }
      }
      std::map<std::string, std::string> state;
      for (const auto& e : std::filesystem::recursive_directory_iterator(at("p"))) {
        if (e.is_regular_file())
          state[e.path().string().substr(from.size() + 1)] = readFile(e.path());
      }
      const size_t before = runNames().size();
      started = std::max(started, t + run / 2 + static_cast<std::time_t>(rng() % 2));
      backUp(started);  // some runs share a second
      if (runNames().size() > before) {
        states.push_back(state);
      } else {
        EXPECT_EQ(state, states.back()) << "a run that changed something is no date";
      }
    }
    std::vector<std::string> runs = runNames();
    ASSERT_EQ(runs.size(), states.size());
    std::vector<size_t> order(runs.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), rng);
    std::vector<bool> deleted(runs.size());
    for (size_t k = 0; k < 3; ++k) {
      ASSERT_TRUE(PruneRun(dst, runs[order[k]]));
      deleted[order[k]] = true;
    }
    for (size_t i = 0; i < runs.size(); ++i) {
      if (deleted[i]) continue;
      SCOPED_TRACE("as of run " + std::to_string(i));
      auto listed = ListAsOf(dst, runs[i], "p");
      ASSERT_TRUE(listed) << words::say(listed.error());
      std::vector<std::string> gone;
      std::map<std::string, std::string> files;
      for (const AsOfEntry& e : *listed) {
        if (e.Gone)
          gone.push_back(e.Entry.Rel);
        else if (S_ISREG(e.Entry.Mode))
          files[e.Entry.Rel] = contentOf(e);
      }
      for (const auto& [rel, content] : states[i]) {
        bool underGone = std::any_of(gone.begin(), gone.end(), [&](const std::string& g) {
          return rel == g || rel.starts_with(g + "/");
        });
        if (underGone) continue;
        ASSERT_TRUE(files.count(rel)) << rel << " missing";
        EXPECT_EQ(files[rel], content) << rel;
      }
      for (const auto& [rel, content] : files) {
        EXPECT_TRUE(states[i].count(rel)) << rel << " was not there";
      }
      std::string into = w.dir("as-of-" + std::to_string(i));
      RestoreResult r = Restore({dst, "", "p", into, runs[i]}, {});
      if (!gone.empty()) {
        EXPECT_TRUE(r.err);
        EXPECT_NE(words::say(r.err).find(gone.front()), std::string::npos) << words::say(r.err);
        continue;
      }
      ASSERT_FALSE(r.err) << words::say(r.err);
      std::map<std::string, std::string> restored;
      for (const auto& e : std::filesystem::recursive_directory_iterator(into + "/p")) {
        if (e.is_regular_file())
          restored["p/" + e.path().string().substr(into.size() + 3)] = readFile(e.path());
      }
      EXPECT_EQ(restored, states[i]);
    }
  }
}

}  // namespace
}  // namespace kelvo::backup
