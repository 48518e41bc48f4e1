// History: what runs replace and remove is kept, pruned by age and for room, and given back.
#include "backup/history.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "backup/mirror_support.h"
#include "backup/record.h"
#include "backup/restore.h"
#include "support/drive_image.h"
#include "words/restore.h"
#include "words/say.h"

namespace kelvo::backup {
namespace {

using HistoryTest = MirrorTest;

// The entries of the newest run of the backup's history, "RUN/rel" with the run's folder named
// "RUN".
std::vector<std::string> historyOf(const std::string& dst) {
  std::vector<std::string> out;
  std::string root = dst + "/" + kHistoryDir;
  std::vector<HistoryRun> runs = historyRuns(dst);
  if (runs.empty()) return out;
  {
    std::string top = root + "/" + runs.back().name;
    for (const auto& e : std::filesystem::recursive_directory_iterator(top)) {
      out.push_back("RUN" + e.path().string().substr(top.size()));
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(HistoryTest, WhatARunReplacesOrRemovesIsKept) {
  struct Case {
    const char* name;
    std::function<void(TempDir&)> first, change;
    std::vector<std::string> history;
    std::string inBackup = "";  // an entry of the backup that the exclusions spare
  } cases[] = {
      {"changed file", [](TempDir& s) { s.file("a/f", "old"); }, [](TempDir& s) { s.file("a/f", "newer"); },
       {"RUN/a", "RUN/a/f"}},
      {"removed file and folder",
       [](TempDir& s) { s.file("gone", "1"); s.file("dir/x", "2"); s.file("stays", "3"); },
       [](TempDir& s) { test::removeTree(s / "gone"); test::removeTree(s / "dir"); },
       {"RUN/dir", "RUN/dir/x", "RUN/gone"}},
      {"file replaced by a folder", [](TempDir& s) { s.file("x", "file"); },
       [](TempDir& s) { test::removeTree(s / "x"); s.file("x/inner", "i"); }, {"RUN/x"}},
      {"folder replaced by a file", [](TempDir& s) { s.file("y/inner", "i"); },
       [](TempDir& s) { test::removeTree(s / "y"); s.file("y", "file"); }, {"RUN/y", "RUN/y/inner"}},
      {"link retargeted", [](TempDir& s) { s.link("ln", "one"); },
       [](TempDir& s) { test::removeTree(s / "ln"); s.link("ln", "two"); }, {"RUN/ln"}},
      {"excluded entry", [](TempDir& s) { s.file("keep", "k"); }, [](TempDir&) {}, {}, "cache/c"},
      {"nothing to do", [](TempDir& s) { s.file("same", "s"); }, [](TempDir&) {}, {}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir from, out;
    Options o;
    o.Src = from.path();
    o.Dst = out / "backup";
    o.DeleteStale = true;
    o.History = true;
    o.Excludes = {"cache"};
    c.first(from);
    ASSERT_FALSE(Mirror(o).err);
    EXPECT_EQ(historyRuns(o.Dst).size(), 1u);  // every run that writes is one of the history
    if (!c.inBackup.empty()) out.file("backup/" + c.inBackup, "spared");
    c.change(from);
    MirrorResult r = Mirror(o);
    ASSERT_FALSE(r.err) << words::say(r.err);
    EXPECT_EQ(r.stats.Failed, 0) << (r.stats.Errors.empty() ? "" : words::say(r.stats.Errors[0]));
    EXPECT_EQ(historyOf(o.Dst), c.history);
    // A run that changes nothing leaves no folder of its own, nor one that only sets back the
    // time of the backup's top folder (which a new entry there changed): a date the same as the
    // one before it.
    EXPECT_EQ(historyRuns(o.Dst).size(), c.history.empty() ? 1u : 2u);
    if (!c.inBackup.empty()) {
      EXPECT_EQ(readFile(o.Dst + "/" + c.inBackup), "spared");
    }
    // The mirror itself is what the source is, and its history is never swept as stale.
    MirrorResult again = Mirror(o);
    EXPECT_EQ(again.stats.Removed, 0);
    EXPECT_EQ(historyOf(o.Dst), c.history);
  }
}

TEST_F(HistoryTest, KeptVersionsHaveTheirContentModesAndTimes) {
  src.file("doc.txt", "version 1");
  ::chmod((src / "doc.txt").c_str(), 0640);
  setMtime(src / "doc.txt", 1600000000, 5);
  Options o;
  o.History = true;
  ASSERT_FALSE(run(o).err);
  src.file("doc.txt", "version 2!");
  MirrorResult r = run(o);
  ASSERT_FALSE(r.err);
  EXPECT_EQ(r.stats.Kept, 1);
  EXPECT_EQ(r.stats.KeptBytes, 9);
  std::vector<HistoryRun> runs = historyRuns(dst);
  ASSERT_EQ(runs.size(), 2u);
  std::string old = dst + "/" + kHistoryDir + "/" + runs[1].name + "/doc.txt";
  EXPECT_EQ(readFile(old), "version 1");
  EXPECT_EQ(statOf(old).st_mode & 0777, 0640u);
  EXPECT_EQ(statOf(old).st_mtim.tv_sec, 1600000000);
  EXPECT_EQ(readFile(dst + "/doc.txt"), "version 2!");
  EXPECT_LT(std::abs(static_cast<double>(runs[1].when - std::time(nullptr))), 120.0);
}

TEST_F(HistoryTest, ASourceEntryNamedLikeTheHistoryIsRefused) {
  src.file(std::string(kHistoryDir) + "/mine", "x");
  src.file("ok", "1");
  Options o;
  o.History = true;
  MirrorResult r = run(o);
  ASSERT_FALSE(r.err);
  EXPECT_EQ(r.stats.Failed, 1);
  EXPECT_NE(words::say(r.stats.Errors[0]).find("历史版本"), std::string::npos);
  EXPECT_FALSE(exists(dst + "/" + kHistoryDir + "/mine"));
  EXPECT_EQ(readFile(dst + "/ok"), "1");
}

// A run is named after its start (when it began to read, not when it began to write), and the
// current backup is as old as the last run that ended.
TEST_F(HistoryTest, RunsAreNamedAfterTheirStartAndTheCurrentBackupAfterTheLastRun) {
  src.file("doc", "1");
  Options o;
  o.Src = src.path();
  o.Dst = dst;
  o.History = true;
  PlanResult planned = MakePlan(o);
  ASSERT_TRUE(planned.plan);
  planned.plan->Started = 1600000000;  // as if comparing had taken long
  ASSERT_FALSE(Apply(*planned.plan, o).err);
  ASSERT_EQ(historyRuns(dst).size(), 1u);
  EXPECT_EQ(historyRuns(dst)[0].name, runName(1600000000));
  setMtime(dst, 1500000000, 0);  // the top folder's time is the source's, not the run's
  std::time_t before = std::time(nullptr);
  src.file("doc", "22");
  ASSERT_FALSE(run(o).err);
  std::vector<Version> versions = ListVersions(dst).value();
  EXPECT_GE(versions[0].When, before);
  EXPECT_LE(versions[0].When, std::time(nullptr));
}

TEST(RunNameTest, RunNamesAndTimesRoundTrip) {
  std::time_t now = std::time(nullptr);
  std::string name = runName(now);
  ASSERT_EQ(name.size(), 17u);
  EXPECT_EQ(runTime(name), now);
  EXPECT_EQ(runTime(name + "_2"), now);  // as older backups named a second run of a second
  EXPECT_EQ(runName(now, 2), name + ".002");
  EXPECT_EQ(runId(runName(now, 17))->seq, 17);
  for (const char* bad : {"origin", "2026-13-01_000000", "2026-01-01_000000x", "2026-01-01_000000_",
                          "2026-01-01 000000", "../2026-01-01_000000", "2026-01-01_000000.1",
                          "2026-01-01_000000.001", "2026-01-01_000000.changes"}) {
    EXPECT_FALSE(runTime(bad).has_value()) << bad;
  }
}

// However many runs a second holds, their names sort as text in the order of the runs, and the
// history lists them in that order, older names among them.
TEST(RunNameTest, RunsOfOneSecondKeepTheirOrder) {
  TempDir dst;
  std::time_t now = std::time(nullptr);
  std::vector<std::string> names;
  for (int seq = 1; seq <= 12; ++seq) names.push_back(runName(now, seq));
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  EXPECT_LT(names.back(), runName(now + 1));
  for (const std::string& n : names) dst.dir(std::string(kHistoryDir) + "/" + n);
  dst.dir(std::string(kHistoryDir) + "/" + runName(now - 1) + "_10");
  dst.dir(std::string(kHistoryDir) + "/" + runName(now - 1) + "_2");
  std::vector<HistoryRun> runs = historyRuns(dst.path());
  ASSERT_EQ(runs.size(), 14u);
  EXPECT_EQ(runs[0].name, runName(now - 1) + "_2");
  EXPECT_EQ(runs[1].name, runName(now - 1) + "_10");
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(runs[i + 2].name, names[i]);
}

// Runs made by hand, `daysAgo` days before now, each holding a file of `bytes`.
void makeRuns(const std::string& dst, const std::vector<std::pair<int, int>>& runs) {
  for (auto [daysAgo, bytes] : runs) {
    std::string dir = dst + "/" + kHistoryDir + "/" + runName(std::time(nullptr) - daysAgo * 86400);
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/old.bin") << std::string(static_cast<size_t>(bytes), 'h');
  }
}

// A backup of `src` into `dst` that keeps history.
Options withHistory(const TempDir& src, const std::string& dst) {
  Options o;
  o.Src = src.path();
  o.Dst = dst;
  o.History = true;
  return o;
}

TEST(RetentionTest, HistoryPastItsAgeGoesOldestFirst) {
  TempDir dst;
  dst.file("mirror/file", "m");
  makeRuns(dst.path(), {{200, 10}, {100, 10}, {30, 10}, {1, 10}});
  Pruned p = pruneHistory(dst.path(), 90, 0, std::time(nullptr));
  EXPECT_FALSE(p.err);
  EXPECT_EQ(p.runs, 2);
  ASSERT_EQ(historyRuns(dst.path()).size(), 2u);
  EXPECT_TRUE(exists(dst / "mirror/file"));
}

TEST(RetentionTest, RoomIsMadeFromTheOldestRunsButNeverTheNewest) {
  test::DriveImage drive(test::DriveImage::Kind::Tmpfs, 4);
  if (!drive.skipReason.empty()) GTEST_SKIP() << drive.skipReason;
  std::ofstream(drive / "mirror.bin") << std::string(1 << 20, 'm');
  makeRuns(drive.path(), {{5, 1 << 20}, {4, 1 << 20}, {3, 900 << 10}});
  // About 1 MiB is free: a run of 1.5 MiB needs the two oldest runs gone.
  Pruned p = pruneHistory(drive.path(), 90, 1536 << 10, std::time(nullptr));
  EXPECT_FALSE(p.err) << words::say(p.err);
  EXPECT_EQ(p.runs, 2);
  EXPECT_GE(p.bytes, 2 << 20);
  ASSERT_EQ(historyRuns(drive.path()).size(), 1u);
  EXPECT_TRUE(exists(drive / "mirror.bin"));
  // Not even without the rest of the history: nothing is removed and the run is refused.
  Pruned refused = pruneHistory(drive.path(), 90, 8 << 20, std::time(nullptr));
  EXPECT_TRUE(refused.err);
  EXPECT_EQ(refused.runs, 0);
  EXPECT_EQ(historyRuns(drive.path()).size(), 1u);
}

// The margin is what pruning aims for, not a condition of running: a drive that is fuller than
// that still takes a run that fits, and one that copies nothing.
TEST(RetentionTest, ARunThatFitsGoesOnAFullDrive) {
  test::DriveImage drive(test::DriveImage::Kind::Tmpfs, 4);
  if (!drive.skipReason.empty()) GTEST_SKIP() << drive.skipReason;
  std::ofstream(drive / "mirror.bin") << std::string((4 << 20) - (64 << 10), 'm');
  for (int64_t need : {int64_t{0}, int64_t{16 << 10}}) {
    Pruned p = pruneHistory(drive.path(), 90, need, std::time(nullptr));
    EXPECT_FALSE(p.err) << need << ": " << words::say(p.err);
  }
  EXPECT_TRUE(pruneHistory(drive.path(), 90, 1 << 20, std::time(nullptr)).err);
}

// Room is what the copies take on the drive: a sparse file's holes take none, and neither costs
// a run any of its history.
TEST(RetentionTest, RoomIsCountedInBlocksNotApparentSizes) {
  test::DriveImage drive(test::DriveImage::Kind::Tmpfs, 8);
  if (!drive.skipReason.empty()) GTEST_SKIP() << drive.skipReason;
  TempDir src;
  Options o = withHistory(src, drive / "backup");
  src.file("changing.bin", std::string(2 << 20, 'a'));
  ASSERT_FALSE(Mirror(o).err);
  src.file("changing.bin", std::string(2 << 20, 'b'));
  ASSERT_FALSE(Mirror(o).err);
  // 64 MiB apparent on an 8 MiB drive, 4 KiB of it data.
  int fd = ::open((src / "sparse.img").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_EQ(::pwrite(fd, "data", 4, 32 << 20), 4);
  ASSERT_EQ(::ftruncate(fd, 64 << 20), 0);
  ::close(fd);
  MirrorResult r = Mirror(o);
  ASSERT_FALSE(r.err) << words::say(r.err);
  EXPECT_EQ(r.stats.PrunedRuns, 0);
  EXPECT_EQ(historyRuns(o.Dst).size(), 3u);  // nothing pruned
  EXPECT_EQ(readFile(o.Dst + "/sparse.img").size(), size_t{64} << 20);
}

// When the drive is full, the mirror comes first: the newest version goes too if nothing else
// makes room, and the run says so; only a mirror that cannot fit at all is refused.
TEST(RetentionTest, AFullDriveGivesUpEvenTheNewestVersionForTheMirror) {
  test::DriveImage drive(test::DriveImage::Kind::Tmpfs, 8);
  if (!drive.skipReason.empty()) GTEST_SKIP() << drive.skipReason;
  TempDir src;
  Options o = withHistory(src, drive / "backup");
  src.file("big.bin", std::string(3 << 20, 'a'));
  ASSERT_FALSE(Mirror(o).err);
  src.file("big.bin", std::string(3 << 20, 'b'));
  ASSERT_FALSE(Mirror(o).err);  // 3 MiB mirror + 3 MiB kept: about 2 MiB free
  src.file("big.bin", std::string(3 << 20, 'c'));
  MirrorResult r = Mirror(o);
  ASSERT_FALSE(r.err) << words::say(r.err);
  EXPECT_GE(r.stats.PrunedRuns, 1);
  ASSERT_FALSE(r.stats.Notes.empty());
  EXPECT_TRUE(words::say(r.stats.Notes.back()).starts_with("为腾出空间删除了 "))
      << words::say(r.stats.Notes.back());
  EXPECT_EQ(readFile(o.Dst + "/big.bin"), std::string(3 << 20, 'c'));
  src.file("huge.bin", std::string(9 << 20, 'h'));
  MirrorResult refused = Mirror(o);
  ASSERT_TRUE(refused.err);
  EXPECT_TRUE(words::say(refused.err).starts_with("目标磁盘空间不足")) << words::say(refused.err);
  EXPECT_EQ(readFile(o.Dst + "/big.bin"), std::string(3 << 20, 'c'));
}

// A drive can run out of entries long before bytes (many small files, each change kept):
// retention counts both, makes room for the entries a run makes, and says which one ran short.
TEST(RetentionTest, EntriesAreRoomTooOnADriveThatCountsThem) {
  test::DriveImage drive(test::DriveImage::Kind::Tmpfs, 16, "", "", static_cast<uid_t>(-1),
                         "nr_inodes=120");
  if (!drive.skipReason.empty()) GTEST_SKIP() << drive.skipReason;
  TempDir src;
  Options o = withHistory(src, drive / "backup");
  auto fill = [&](const std::string& content) {
    for (int i = 0; i < 40; ++i) src.file("f" + std::to_string(i), content);
  };
  fill("one");
  ASSERT_FALSE(Mirror(o).err);
  fill("two");
  ASSERT_FALSE(Mirror(o).err);  // 40 copies and 40 kept: most of the drive's entries used
  fill("three");
  MirrorResult r = Mirror(o);
  ASSERT_FALSE(r.err) << words::say(r.err);
  EXPECT_EQ(r.stats.Failed, 0) << (r.stats.Errors.empty() ? ""
                                                          : words::say(r.stats.Errors.front()));
  EXPECT_GE(r.stats.PrunedRuns, 1);
  EXPECT_EQ(readFile(o.Dst + "/f39"), "three");
  for (int i = 0; i < 200; ++i) src.file("more/m" + std::to_string(i), "m");
  MirrorResult refused = Mirror(o);
  ASSERT_TRUE(refused.err);
  EXPECT_TRUE(words::say(refused.err).starts_with("备份盘的文件数已满")) << words::say(refused.err);
  EXPECT_FALSE(exists(o.Dst + "/more"));
}

TEST_F(HistoryTest, RestoreToTheOriginalPlaceAndToAnotherFolder) {
  src.file("notes/a.txt", "yesterday");
  ::chmod((src / "notes/a.txt").c_str(), 0600);
  setMtime(src / "notes/a.txt", 1500000000, 0);
  src.link("notes/ln", "a.txt");
  Options o;
  o.History = true;
  o.DeleteStale = true;
  ASSERT_FALSE(run(o).err);
  src.file("notes/a.txt", "today, damaged");
  test::removeTree(src / "notes/ln");
  ASSERT_FALSE(run(o).err);
  std::vector<PathVersion> versions = VersionsOfPath(dst, "notes/a.txt");
  ASSERT_EQ(versions.size(), 2u);
  EXPECT_EQ(versions[0].Version, "");
  std::string yesterday = versions[1].Version;

  // Back where it came from: the damaged file keeps its place, the old one comes beside it.
  RestoreResult back =
      Restore({dst, yesterday, "notes/a.txt", "", "", src.path(), words::restoredMark}, {});
  ASSERT_FALSE(back.err) << words::say(back.err);
  std::string date = yesterday.substr(0, 10);
  EXPECT_EQ(back.RestoredTo, src / ("notes/a（恢复 " + date + "）.txt"));
  EXPECT_EQ(readFile(back.RestoredTo), "yesterday");
  EXPECT_EQ(statOf(back.RestoredTo).st_mode & 0777, 0600u);
  EXPECT_EQ(statOf(back.RestoredTo).st_mtim.tv_sec, 1500000000);
  EXPECT_EQ(readFile(src / "notes/a.txt"), "today, damaged");
  RestoreResult link = Restore({dst, yesterday, "notes/ln", "", "", src.path()}, {});
  ASSERT_FALSE(link.err) << words::say(link.err);
  EXPECT_EQ(linkText(src / "notes/ln"), "a.txt");

  // A whole folder to another place, byte for byte.
  TempDir elsewhere;
  RestoreResult folder = Restore({dst, "", "notes", elsewhere.path()}, {});
  ASSERT_FALSE(folder.err) << words::say(folder.err);
  EXPECT_EQ(folder.RestoredTo, elsewhere / "notes");
  EXPECT_EQ(describeTree(elsewhere / "notes"), describeTree(dst + "/notes"));
  EXPECT_EQ(statOf(elsewhere / "notes").st_mtim.tv_sec, statOf(dst + "/notes").st_mtim.tv_sec);
  EXPECT_TRUE(Restore({dst, "", "../etc", elsewhere.path()}, {}).err);
  EXPECT_TRUE(Restore({dst, "", "notes", dst + "/inside"}, {}).err);
  std::vector<Version> all = ListVersions(dst).value();
  ASSERT_EQ(all.size(), 3u);  // the current backup and both runs
  EXPECT_EQ(all[1].Name, yesterday);
  EXPECT_EQ(all[1].Entries, 3);  // notes, notes/a.txt, notes/ln
}

// A link, in the backup or at the place an entry goes back to, is never gone through: what lies
// beyond it is neither read nor written.
TEST_F(HistoryTest, RestoreNeverGoesThroughALink) {
  TempDir outside, elsewhere;
  outside.file("secret", "not in the backup");
  src.link("a", outside.path());
  src.file("b/doc", "v1");
  Options o;
  o.History = true;
  ASSERT_FALSE(run(o).err);
  RestoreResult through = Restore({dst, "", "a/secret", elsewhere.path()}, {});
  EXPECT_TRUE(through.err);
  EXPECT_FALSE(exists(elsewhere / "secret"));

  test::removeTree(src / "b");
  src.link("b", outside.path());  // the folder the entry came from is a link now
  RestoreResult into = Restore({dst, "", "b/doc", "", "", src.path()}, {});
  ASSERT_TRUE(into.err);
  EXPECT_NE(words::say(into.err).find(src / "b"), std::string::npos) << words::say(into.err);
  EXPECT_FALSE(exists(outside / "doc"));
  RestoreResult picked = Restore({dst, "", "b/doc", elsewhere.path()}, {});
  ASSERT_FALSE(picked.err) << words::say(picked.err);
  EXPECT_EQ(readFile(elsewhere / "doc"), "v1");
}

// Backup drives are often formatted FAT or exFAT: no links, rounded times, no permissions, and
// renames that cannot refuse to replace.
TEST_F(HistoryTest, TheWholeCycleOnAnExFatDrive) {
  test::DriveImage drive(test::DriveImage::Kind::Exfat, 32);
  if (!drive.skipReason.empty()) GTEST_SKIP() << drive.skipReason;
  src.file("docs/report.txt", "draft");
  src.file("docs/old.txt", "to be removed");
  Options o;
  o.Dst = drive / "backup";
  o.History = true;
  o.DeleteStale = true;
  ASSERT_FALSE(run(o).err);
  src.file("docs/report.txt", "final version");
  test::removeTree(src / "docs/old.txt");
  MirrorResult second = run(o);
  ASSERT_FALSE(second.err) << words::say(second.err);
  EXPECT_EQ(second.stats.Failed, 0) << words::say(second.stats.Errors[0]);
  EXPECT_EQ(second.stats.Kept, 2);
  EXPECT_EQ(readFile(o.Dst + "/docs/report.txt"), "final version");
  std::vector<PathVersion> versions = VersionsOfPath(o.Dst, "docs/old.txt");
  ASSERT_EQ(versions.size(), 1u);
  RestoreResult r = Restore({o.Dst, versions[0].Version, "docs/old.txt", "", "", src.path()}, {});
  ASSERT_FALSE(r.err) << words::say(r.err);
  EXPECT_EQ(readFile(src / "docs/old.txt"), "to be removed");
  MirrorResult third = run(o);
  EXPECT_EQ(third.stats.Copied, 1);
  EXPECT_EQ(third.stats.Failed, 0);
}

// exFAT keeps no permission bits and shows every entry as open to all. The backup's record gives
// them back exactly; a backup made before records were kept still never gives anything back open
// to all, a private file never executable, and the restore says so.
class NoPermissionsDriveTest : public HistoryTest, public ::testing::WithParamInterface<bool> {};

TEST_P(NoPermissionsDriveTest, NothingComesBackOpenToAll) {
  const bool recorded = GetParam();
  test::DriveImage drive(test::DriveImage::Kind::Exfat, 32);
  if (!drive.skipReason.empty()) GTEST_SKIP() << drive.skipReason;
  src.file("Private/key", "secret");
  src.file("run.sh", "#!/bin/sh");
  ::chmod((src / "Private/key").c_str(), 0600);
  ::chmod((src / "Private").c_str(), 0700);
  ::chmod((src / "run.sh").c_str(), 0755);
  Options o;
  o.Dst = drive / "backup";
  o.History = true;
  ASSERT_FALSE(run(o).err);
  std::string run = historyRuns(o.Dst).back().name;
  if (!recorded) {
    for (const std::string& name : {std::string(kRecordName), runRecordName(run)}) {
      std::filesystem::remove(o.Dst + "/" + kHistoryDir + "/" + name);
    }
  }
  TempDir out;
  for (const char* rel : {"Private", "run.sh"}) {
    RestoreResult r = Restore({o.Dst, "", rel, out.path(), "", ""}, {});
    ASSERT_FALSE(r.err) << rel << ": " << words::say(r.err);
    EXPECT_EQ(r.Recorded, recorded);
    bool said = !r.stats.Notes.empty() &&
                words::say(r.stats.Notes.back()).starts_with("备份所在的磁盘不保存权限");
    EXPECT_EQ(said, !recorded);
  }
  RestoreResult asOf = Restore({o.Dst, "", "Private", out.dir("as-of"), run, ""}, {});
  ASSERT_FALSE(asOf.err) << words::say(asOf.err);
  const std::pair<std::string, mode_t> wanted[] = {
      {out / "Private", 0700},       {out / "Private/key", 0600},       {out / "run.sh", 0755},
      {out / "as-of/Private", 0700}, {out / "as-of/Private/key", 0600}};
  for (const auto& [p, exact] : wanted) {
    mode_t mode = statOf(p).st_mode & 07777;
    if (recorded) EXPECT_EQ(mode, exact) << p << " " << std::oct << mode;
    EXPECT_EQ(mode & 022, 0u) << p << " " << std::oct << mode;
    EXPECT_LE(mode, 0755u) << p << " " << std::oct << mode;
  }
}

INSTANTIATE_TEST_SUITE_P(Record, NoPermissionsDriveTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "FromTheRecord" : "WithoutOne"; });

}  // namespace
}  // namespace kelvo::backup
