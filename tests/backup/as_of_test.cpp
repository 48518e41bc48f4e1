// The backup as it stood after any run: three states of a source, backed up one after the other
// with history on, each restored as of its run and compared with a copy of that state taken at
// the time (by cp -a), on the drives users back up to, as root and as an ordinary user.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <map>

#include "backup/history.h"
#include "backup/mirror_support.h"
#include "backup/restore.h"
#include "base/path.h"
#include "support/drive_image.h"
#include "words/restore.h"
#include "words/say.h"

namespace kelvo::backup {
namespace {

using test::DriveImage;

constexpr uid_t kNobody = 65534;

enum class Drive { Folder, Tmpfs, Ext4, ExFat };

struct Where {
  Drive drive;
  bool ordinaryUser;  // the runs and restores made by an ordinary user (on a drive: needs root)
};

std::string nameOf(const ::testing::TestParamInfo<Where>& info) {
  static const char* names[] = {"Folder", "Tmpfs", "Ext4", "ExFat"};
  return std::string(names[static_cast<int>(info.param.drive)]) +
         (info.param.ordinaryUser ? "AsOrdinaryUser" : "");
}

// One entry as a comparison sees it.
struct Seen {
  mode_t mode;
  int64_t mtimeNs;
  std::string content;  // a file's bytes, a link's text
};

std::map<std::string, Seen> seen(const std::string& root) {
  std::map<std::string, Seen> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    struct stat st = statOf(e.path());
    Seen s{st.st_mode, st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec, ""};
    if (S_ISREG(st.st_mode)) s.content = readFile(e.path());
    if (S_ISLNK(st.st_mode)) s.content = linkText(e.path());
    out[e.path().string().substr(root.size())] = s;
  }
  return out;
}

// The restored tree is the copy taken at the time: the same entries with the same contents, link
// texts, times and (where the drive keeps them) bits. Times within 2 s where the drive rounds them.
void expectSameTree(const std::string& want, const std::string& got, bool modes, bool exactTimes) {
  std::map<std::string, Seen> a = seen(want), b = seen(got);
  std::vector<std::string> wantNames, gotNames;
  for (auto& [k, v] : a) wantNames.push_back(k);
  for (auto& [k, v] : b) gotNames.push_back(k);
  ASSERT_EQ(gotNames, wantNames);
  const int64_t slack = exactTimes ? 0 : 2'000'000'000LL;
  for (auto& [rel, w] : a) {
    const Seen& g = b[rel];
    EXPECT_EQ(g.mode & S_IFMT, w.mode & S_IFMT) << rel;
    EXPECT_EQ(g.content, w.content) << rel;
    if (modes && !S_ISLNK(w.mode)) EXPECT_EQ(g.mode & 07777, w.mode & 07777) << rel;
    EXPECT_LE(std::llabs(g.mtimeNs - w.mtimeNs), slack) << rel;
  }
}

// Runs `fn` as the ordinary user in a child process; true when it said it went well.
bool asNobody(const std::function<bool()>& fn) {
  pid_t pid = ::fork();
  if (pid == 0) {
    bool dropped = ::setgroups(0, nullptr) == 0 && ::setresgid(kNobody, kNobody, kNobody) == 0 &&
                   ::setresuid(kNobody, kNobody, kNobody) == 0;
    ::_exit(dropped && fn() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class AsOfTest : public ::testing::TestWithParam<Where> {
 protected:
  void SetUp() override {
    const Where& w = GetParam();
    if (w.ordinaryUser && ::geteuid() != 0) GTEST_SKIP() << "becoming another user needs root";
    if (w.drive != Drive::Folder) {
      static const DriveImage::Kind kinds[] = {DriveImage::Kind::Tmpfs, DriveImage::Kind::Tmpfs,
                                               DriveImage::Kind::Ext4, DriveImage::Kind::Exfat};
      drive_ = std::make_unique<DriveImage>(kinds[static_cast<int>(w.drive)], 32, "", "",
                                            w.ordinaryUser ? kNobody : static_cast<uid_t>(-1));
      if (!drive_->skipReason.empty()) GTEST_SKIP() << drive_->skipReason;
      dst_ = *drive_ / "backup";
    }
    if (w.ordinaryUser) {
      for (const TempDir* d : {&src_, &work_}) {
        ::chmod(d->path().c_str(), 0755);
        ::chown(d->path().c_str(), kNobody, kNobody);
      }
    }
  }

  // Backs up the source as it is now, as the case's user.
  bool backUp() {
    return act([&] {
      Options o;
      o.Src = src_.path();
      o.Dst = dst_;
      o.History = true;
      o.DeleteStale = true;
      MirrorResult r = Mirror(o);
      if (r.err) std::fprintf(stderr, "backup: %s\n", words::say(r.err).c_str());
      for (const std::string& e : words::sayAll(r.stats.Errors))
        std::fprintf(stderr, "backup: %s\n", e.c_str());
      return !r.err && r.stats.Failed == 0;
    });
  }
  bool restore(const RestoreRequest& req, std::string* to = nullptr) {
    std::string where;
    bool ok = act([&] {
      RestoreResult r = Restore(req, {});
      where = r.RestoredTo;
      if (r.err) std::fprintf(stderr, "restore: %s\n", words::say(r.err).c_str());
      return !r.err;
    });
    if (to) *to = ok ? restoredPath(req) : "";
    return ok;
  }
  bool act(const std::function<bool()>& fn) {
    return GetParam().ordinaryUser ? asNobody(fn) : fn();
  }
  std::string restoredPath(const RestoreRequest& req) {
    return req.To + "/" + base::path::base(req.Rel);
  }

  // A copy of the source as it stands now, by cp -a.
  std::string snapshot(int n) {
    std::string to = snaps_ / std::to_string(n);
    std::string cmd = "cp -a '" + src_.path() + "/proj' '" + to + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return to;
  }

  void file(const std::string& rel, const std::string& content, mode_t mode, int64_t when) {
    std::string p = src_.file("proj/" + rel, content);
    ::chmod(p.c_str(), mode);
    setMtime(p, when, 123456789);
  }
  void dirTime(const std::string& rel, int64_t when) { setMtime(src_ / ("proj/" + rel), when, 0); }
  bool links() const { return GetParam().drive != Drive::ExFat; }
  bool exact() const { return GetParam().drive != Drive::ExFat; }
  void chownSource() {
    if (!GetParam().ordinaryUser) return;
    std::string cmd = "chown -R -h 65534:65534 '" + src_.path() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }

  TempDir src_, work_, snaps_;
  std::unique_ptr<DriveImage> drive_;
  std::string dst_ = work_ / "backup";
};

TEST_P(AsOfTest, EachDateComesBackAsItWas) {
  // State 1.
  file("a/f1", "one", 0644, 1500000000);
  file("a/sub/f2", "two", 0600, 1500000100);
  file("ro/r", "read-only", 0444, 1500000200);
  file("gone.txt", "bye", 0644, 1500000300);
  file("typechg", "a file first", 0644, 1500000400);
  if (links()) src_.link("proj/ln", "a/f1");
  ::chmod((src_ / "proj/ro").c_str(), 0555);
  dirTime("a", 1400000000);
  chownSource();
  std::string snap1 = snapshot(1);
  ASSERT_TRUE(backUp());

  // State 2: a change, removals (a read-only folder among them), a type change, a renamed folder.
  ::chmod((src_ / "proj/ro").c_str(), 0755);
  file("a/f1", "one, changed", 0644, 1600000000);
  test::removeTree(src_ / "proj/gone.txt");
  test::removeTree(src_ / "proj/ro");
  test::removeTree(src_ / "proj/typechg");
  file("typechg/inner", "now a folder", 0644, 1600000100);
  std::filesystem::rename(src_ / "proj/a/sub", src_ / "proj/a/moved");
  file("new.txt", "new in two", 0644, 1600000200);
  dirTime("a", 1600000300);
  chownSource();
  std::string snap2 = snapshot(2);
  ASSERT_TRUE(backUp());
  // The folder that held what the run kept is dated in its history as it was before the run.
  std::string kept = dst_ + "/" + kHistoryDir + "/" + historyRuns(dst_).back().name + "/proj/a";
  if (exact()) EXPECT_EQ(statOf(kept).st_mtim.tv_sec, 1400000000);

  // State 3: the type changed back, bits and a time changed in place, a link retargeted.
  test::removeTree(src_ / "proj/typechg");
  file("typechg", "a file again", 0644, 1700000000);
  ::chmod((src_ / "proj/a/f1").c_str(), 0640);
  if (links()) {
    test::removeTree(src_ / "proj/ln");
    src_.link("proj/ln", "new.txt");
  }
  file("a/moved/f3", "three", 0644, 1700000100);
  dirTime("a", 1700000200);
  chownSource();
  std::string snap3 = snapshot(3);
  ASSERT_TRUE(backUp());

  std::vector<HistoryRun> runs = historyRuns(dst_);
  ASSERT_EQ(runs.size(), 3u);
  const bool modes = GetParam().drive != Drive::ExFat;
  const std::string snaps[] = {snap1, snap2, snap3};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE("as of run " + std::to_string(i + 1));
    std::string out = work_.dir("out" + std::to_string(i));
    if (GetParam().ordinaryUser) ::chown(out.c_str(), kNobody, kNobody);
    ASSERT_EQ(RunAsOf(dst_, runs[i].name).value(), runs[i].name);
    RestoreRequest req{dst_, "", "proj", out, runs[i].name};
    std::string restored;
    ASSERT_TRUE(restore(req, &restored));
    expectSameTree(snaps[i], restored, modes, exact());
  }
  // In place: the first date beside what stands there now, which stays as it is.
  std::string besideName;
  RestoreRequest inPlace{dst_, "", "proj", "", runs[0].name, src_.path(), words::restoredMark};
  ASSERT_TRUE(restore(inPlace));
  for (const auto& e : std::filesystem::directory_iterator(src_.path())) {
    if (e.path().filename() != "proj") besideName = e.path().filename();
  }
  ASSERT_EQ(besideName, "proj（恢复 " + runs[0].name.substr(0, 10) + "）");
  expectSameTree(snap1, src_ / besideName, modes, exact());
  expectSameTree(snap3, src_ / "proj", modes, true);
}

INSTANTIATE_TEST_SUITE_P(Drives, AsOfTest,
                         ::testing::Values(Where{Drive::Folder, false}, Where{Drive::Tmpfs, false},
                                           Where{Drive::Ext4, false}, Where{Drive::ExFat, false},
                                           Where{Drive::Folder, true}, Where{Drive::Tmpfs, true},
                                           Where{Drive::Ext4, true}, Where{Drive::ExFat, true}),
                         nameOf);

}  // namespace
}  // namespace kelvo::backup

namespace kelvo::backup {
namespace {

// Deleting a version loses what it kept, and nothing else: the dates before it still show what
// was made after them as not there yet, and bits changed since as they were.
TEST(PruneRunTest, TheDatesBeforeADeletedVersionStayRight) {
  TempDir src, out;
  std::string dst = out / "backup";
  Options o;
  o.Src = src.path();
  o.Dst = dst;
  o.History = true;
  o.DeleteStale = true;
  src.file("p/old", "old");
  ::chmod((src / "p/old").c_str(), 0600);
  ASSERT_FALSE(Mirror(o).err);
  src.file("p/made-in-two", "2");
  ::chmod((src / "p/old").c_str(), 0644);
  ASSERT_FALSE(Mirror(o).err);
  src.file("p/made-in-three", "3");
  ASSERT_FALSE(Mirror(o).err);
  std::vector<HistoryRun> runs = historyRuns(dst);
  ASSERT_EQ(runs.size(), 3u);
  auto freed = PruneRun(dst, runs[1].name);
  ASSERT_TRUE(freed) << words::say(freed.error());
  ASSERT_EQ(historyRuns(dst).size(), 2u);
  auto first = ListAsOf(dst, runs[0].name);
  ASSERT_TRUE(first);
  std::vector<std::string> names;
  for (const AsOfEntry& e : *first) names.push_back(e.Entry.Rel);
  EXPECT_EQ(names, (std::vector<std::string>{"p", "p/old"}));
  EXPECT_EQ(first->back().Entry.Mode & 0777, 0600u);
  EXPECT_FALSE(PruneRun(dst, runs[1].name));
  EXPECT_FALSE(PruneRun(dst, "../x"));
  EXPECT_EQ(words::say(RunAsOf(dst, "2000-01-01").error()), "这个时间之前还没有备份：2000-01-01");
  EXPECT_EQ(RunAsOf(dst, runs[0].name.substr(0, 10)).value(), runs.back().name);
  EXPECT_FALSE(RunAsOf(dst, "yesterday"));
  // The newest too: the date before it shows the backup as it stood then, not as it is now; and
  // the next run takes what it recorded into its own record.
  ASSERT_TRUE(PruneRun(dst, runs[2].name));
  auto stillFirst = ListAsOf(dst, runs[0].name);
  ASSERT_TRUE(stillFirst);
  EXPECT_EQ(stillFirst->size(), 2u);
  src.file("p/made-in-four", "4");
  ASSERT_FALSE(Mirror(o).err);
  EXPECT_FALSE(exists(dst + "/" + kHistoryDir + "/" + changesName(kLaterChanges)));
  EXPECT_EQ(ListAsOf(dst, runs[0].name)->size(), 2u);
}

}  // namespace
}  // namespace kelvo::backup
