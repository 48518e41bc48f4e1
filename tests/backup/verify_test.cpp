// The digests a run keeps of what it copies, and the verify that reads the backup back against them.
#include "backup/verify.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "backup/digest.h"
#include "backup/history.h"
#include "backup/record.h"
#include "backup/verify.h"
#include "base/fs.h"
#include "mirror_support.h"
#include "support/fs_drive.h"
#include "words/say.h"
#include "words/verify.h"

namespace kelvo::backup {
namespace {

std::string digestOf(const std::string& bytes) {
  Sha256 sha;
  sha.update(bytes.data(), bytes.size());
  return sha.finish();
}

// Every entry of a record of the backup in `dst`: the current one, or a run's.
std::map<std::string, EntryRecord> recordOf(const std::string& dst, const std::string& name = kRecordName) {
  std::map<std::string, EntryRecord> out;
  int fd = ::open((dst + "/" + kHistoryDir).c_str(), O_RDONLY | O_DIRECTORY);
  auto entries = readRecordUnder(fd, name, name, "");
  ::close(fd);
  if (entries) {
    for (EntryRecord& e : *entries) out.emplace(e.rel, std::move(e));
  }
  return out;
}

// Every entry below `root` with its kind, size and both times: what a verify must leave alone.
std::vector<std::string> treeAndTimes(const std::string& root) {
  std::vector<std::string> out;
  for (auto it = std::filesystem::recursive_directory_iterator(root);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    struct stat st = statOf(it->path());
    out.push_back(it->path().string() + " " + std::to_string(st.st_mode) + " " +
                  std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                  std::to_string(st.st_mtim.tv_nsec) + " " + std::to_string(st.st_ino));
    // Files are read; their access times stay too, also where the drive's driver moves them on
    // every read whatever the reader asks (exFAT through FUSE).
    if (S_ISREG(st.st_mode)) {
      out.back() += " " + std::to_string(st.st_atim.tv_sec) + "." + std::to_string(st.st_atim.tv_nsec);
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Writes `at` within the file `p` and puts its time back, as damage on a drive leaves it.
void damage(const std::string& p, off_t at, const std::string& bytes) {
  struct stat before = statOf(p);
  int fd = ::open(p.c_str(), O_WRONLY);
  ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), at), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
  setMtime(p, before.st_mtim.tv_sec, before.st_mtim.tv_nsec);
}

class VerifyTest : public MirrorTest {
 protected:
  std::string big = std::string(300'000, 'b');

  void SetUp() override {
    src.file("docs/a.txt", "alpha");
    src.file("docs/big.bin", big);
    src.file("docs/deep/c.txt", "gamma");
    src.file("top.txt", "top");
    src.link("docs/link", "a.txt");
  }

  VerifyResult verify(VerifyOptions o = {}) {
    o.Dst = dst;
    return Verify(o);
  }

  static std::vector<std::string> faults(const VerifyResult& r) {
    static const char* words[] = {"damaged", "missing", "unrecorded", "unreadable"};
    std::vector<std::string> out;
    for (const VerifyFinding& f : r.Findings) {
      out.push_back(std::string(words[static_cast<int>(f.fault)]) + " " +
                    (f.version.empty() ? "" : "history/") + f.rel);
    }
    return out;
  }
};

TEST_F(VerifyTest, EveryCopyKeepsTheDigestOfItsBytesAndAnUnchangedRunKeepsThem) {
  // One file big enough to be hashed beside the copies rather than by the copying thread.
  std::string huge(9 << 20, 'h');
  huge[5 << 20] = 'x';
  src.file("huge.bin", huge);
  // Holes within and at the end of a small file are hashed as the zeros they read as.
  std::string sparse(3 << 20, '\0');
  sparse.replace(1 << 20, 4, "data");
  src.file("docs/sparse.bin", "");
  {
    int fd = ::open((src / "docs/sparse.bin").c_str(), O_WRONLY);
    ASSERT_EQ(::pwrite(fd, "data", 4, 1 << 20), 4);
    ASSERT_EQ(::ftruncate(fd, 3 << 20), 0);
    ::close(fd);
  }
  src.file("empty", "");
  ASSERT_FALSE(run().err);
  auto record = recordOf(dst);
  EXPECT_EQ(record["docs/sparse.bin"].digest, digestOf(sparse));
  EXPECT_EQ(record["empty"].digest, digestOf(""));
  EXPECT_EQ(record["docs/a.txt"].digest, digestOf("alpha"));
  EXPECT_EQ(record["docs/big.bin"].digest, digestOf(big));
  EXPECT_EQ(record["huge.bin"].digest, digestOf(huge));
  EXPECT_EQ(record["docs/link"].digest, "");  // a link has no content of its own
  EXPECT_EQ(record["docs"].digest, "");

  // A change of a file's bits alone: the run reads no contents, and every digest stays.
  ::chmod((src / "top.txt").c_str(), 0600);
  ASSERT_FALSE(run().err);
  auto again = recordOf(dst);
  EXPECT_EQ(again["top.txt"].mode & 0777, 0600u);
  for (const auto& [rel, e] : record) EXPECT_EQ(again[rel].digest, e.digest) << rel;
}

TEST_F(VerifyTest, AFileMovedIntoTheHistoryKeepsItsDigest) {
  Options o;
  o.History = true;
  ASSERT_FALSE(run(o).err);
  src.file("docs/a.txt", "alpha, changed");
  ASSERT_FALSE(run(o).err);
  std::vector<HistoryRun> runs = historyRuns(dst);
  ASSERT_FALSE(runs.empty());
  auto kept = recordOf(dst, runRecordName(runs.back().name));
  EXPECT_EQ(kept["docs/a.txt"].digest, digestOf("alpha"));
  EXPECT_EQ(recordOf(dst)["docs/a.txt"].digest, digestOf("alpha, changed"));
}

TEST_F(VerifyTest, ASoundBackupVerifiesAndStaysAsItWas) {
  ASSERT_FALSE(run().err);
  std::vector<std::string> before = treeAndTimes(dst);
  VerifyResult r = verify();
  ASSERT_FALSE(r.err) << words::say(r.err);
  EXPECT_TRUE(r.sound());
  EXPECT_EQ(r.Checked, 5);  // four files and the link
  EXPECT_EQ(r.Bytes, static_cast<int64_t>(5 + big.size() + 5 + 3));
  EXPECT_EQ(r.Recorded, 0);
  EXPECT_EQ(treeAndTimes(dst), before);
  EXPECT_EQ(words::verifySummary(r), "全部 5 个文件完好");
}

// Each fault as a user meets it, on a fresh backup.
struct FaultCase {
  const char* name;
  std::function<void(const std::string& dst)> make;
  std::vector<std::string> found;
};

TEST_F(VerifyTest, EachFaultIsNamed) {
  const FaultCase cases[] = {
      {"one byte flipped mid-file, size and time kept",
       [](const std::string& d) { damage(d + "/docs/big.bin", 150'000, "X"); },
       {"damaged docs/big.bin"}},
      {"cut short, its time put back",
       [](const std::string& d) {
         struct stat st = statOf(d + "/docs/big.bin");
         ::truncate((d + "/docs/big.bin").c_str(), 150'000);
         setMtime(d + "/docs/big.bin", st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
       },
       {"damaged docs/big.bin"}},
      {"gone from the drive, with its folder",
       [](const std::string& d) { std::filesystem::remove_all(d + "/docs/deep"); },
       {"missing docs/deep", "missing docs/deep/c.txt"}},
      {"written into the backup by another program",
       [](const std::string& d) {
         std::ofstream(d + "/docs/stray.txt") << "stray";
         std::filesystem::create_directories(d + "/more/inside");
       },
       {"unrecorded docs/stray.txt", "unrecorded more"}},
      {"a link pointing elsewhere",
       [](const std::string& d) {
         ::unlink((d + "/docs/link").c_str());
         ::symlink("deep/c.txt", (d + "/docs/link").c_str());
       },
       {"damaged docs/link"}},
      {"a folder where a file was",
       [](const std::string& d) {
         ::unlink((d + "/top.txt").c_str());
         ::mkdir((d + "/top.txt").c_str(), 0755);
       },
       {"damaged top.txt"}},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dst);
    ASSERT_FALSE(run().err);
    c.make(dst);
    VerifyResult r = verify();
    ASSERT_FALSE(r.err) << words::say(r.err);
    EXPECT_FALSE(r.sound());
    EXPECT_EQ(faults(r), c.found);
  }
}

TEST_F(VerifyTest, AnUnreadableFileIsNamedWithTheDrivesReason) {
  if (asRoot()) GTEST_SKIP() << "root reads every file";
  ASSERT_FALSE(run().err);
  ::chmod((dst + "/docs/a.txt").c_str(), 0);
  VerifyResult r = verify();
  ::chmod((dst + "/docs/a.txt").c_str(), 0644);
  ASSERT_EQ(r.Findings.size(), 1u);
  EXPECT_EQ(r.Findings[0].fault, Fault::Unreadable);
  EXPECT_EQ(r.Findings[0].code, EACCES);
  EXPECT_EQ(words::findingLine(r.Findings[0]).rfind("无法读取：docs/a.txt（", 0), 0u)
      << words::findingLine(r.Findings[0]);
}

TEST_F(VerifyTest, DamageInAHistoryRunIsFoundOnlyWithTheHistory) {
  Options o;
  o.History = true;
  ASSERT_FALSE(run(o).err);
  src.file("docs/big.bin", "new");
  ASSERT_FALSE(run(o).err);
  std::vector<HistoryRun> runs = historyRuns(dst);
  ASSERT_FALSE(runs.empty());
  damage(dst + "/" + kHistoryDir + "/" + runs.back().name + "/docs/big.bin", 10, "X");

  VerifyResult current = verify();
  ASSERT_FALSE(current.err);
  EXPECT_TRUE(current.sound());
  VerifyOptions all;
  all.History = true;
  VerifyResult withHistory = verify(all);
  ASSERT_FALSE(withHistory.err) << words::say(withHistory.err);
  EXPECT_EQ(faults(withHistory), std::vector<std::string>{"damaged history/docs/big.bin"});
  ASSERT_EQ(withHistory.Findings.size(), 1u);
  EXPECT_EQ(withHistory.Findings[0].version, runs.back().name);
}

TEST_F(VerifyTest, RepairBringsTheRecordedBytesBackAndKeepsTheDamagedCopy) {
  ASSERT_FALSE(run().err);
  damage(dst + "/docs/big.bin", 1000, "XYZ");
  const std::string damaged = readFile(dst + "/docs/big.bin");
  ::unlink((dst + "/docs/deep/c.txt").c_str());
  src.file("top.txt", "top, changed since");  // the recorded version is gone from the source
  damage(dst + "/top.txt", 0, "T");

  VerifyOptions o;
  o.RepairFrom = src.path();
  VerifyResult r = verify(o);
  ASSERT_FALSE(r.err) << words::say(r.err);
  EXPECT_EQ(r.Repaired, 2);
  EXPECT_EQ(r.Lost, 1);
  EXPECT_FALSE(r.sound());  // the damage was there; the outcome says so
  EXPECT_EQ(readFile(dst + "/docs/big.bin"), big);
  EXPECT_EQ(readFile(dst + "/docs/deep/c.txt"), "gamma");
  EXPECT_EQ(statOf(dst + "/docs/big.bin").st_mtim.tv_sec, statOf(src / "docs/big.bin").st_mtim.tv_sec);
  std::vector<HistoryRun> runs = historyRuns(dst);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(readFile(dst + "/" + kHistoryDir + "/" + runs[0].name + "/docs/big.bin"), damaged);

  VerifyResult after = verify();
  ASSERT_FALSE(after.err);
  EXPECT_EQ(faults(after), std::vector<std::string>{"damaged top.txt"});
}

// A run of the history is mended only with the bytes its record names, proven after the copy;
// what the source no longer holds is named lost and left exactly as it is.
TEST_F(VerifyTest, AHistoryRunIsMendedOnlyFromTheSameBytesAndWhatIsGoneIsNamedLost) {
  Options o;
  o.History = true;
  ASSERT_FALSE(run(o).err);
  src.file("docs/a.txt", "alpha, changed");
  src.file("top.txt", "top, changed");
  src.file("docs/big.bin", "new");
  ASSERT_FALSE(run(o).err);
  std::vector<HistoryRun> runs = historyRuns(dst);
  ASSERT_FALSE(runs.empty());
  const HistoryRun kept = runs.back();  // the one that keeps the first versions
  const std::string runDir = dst + "/" + kHistoryDir + "/" + kept.name;
  const std::string changes = dst + "/" + kHistoryDir + "/" + changesName(kept.name);
  const std::string record = dst + "/" + kHistoryDir + "/" + runRecordName(kept.name);
  // The source has two of the old versions again, and no longer the third.
  src.file("docs/a.txt", "alpha");
  src.file("top.txt", "top");
  damage(runDir + "/docs/a.txt", 0, "A");
  ASSERT_EQ(::unlink((runDir + "/top.txt").c_str()), 0);
  damage(runDir + "/docs/big.bin", 7, "XY");
  const std::string lostBytes = readFile(runDir + "/docs/big.bin");
  const struct stat lostBefore = statOf(runDir + "/docs/big.bin");
  const std::string changesBefore = readFile(changes), recordBefore = readFile(record);

  VerifyOptions mend;
  mend.History = true;
  mend.RepairFrom = src.path();
  VerifyResult r = verify(mend);
  ASSERT_FALSE(r.err) << words::say(r.err);
  struct Want {
    std::string rel;
    Fault fault;
    Mend mend;
  } wants[] = {{"docs/a.txt", Fault::Damaged, Mend::Repaired},
               {"docs/big.bin", Fault::Damaged, Mend::Lost},
               {"top.txt", Fault::Missing, Mend::Repaired}};
  ASSERT_EQ(r.Findings.size(), std::size(wants)) << ::testing::PrintToString(faults(r));
  for (size_t i = 0; i < std::size(wants); ++i) {
    const VerifyFinding& f = r.Findings[i];
    EXPECT_EQ(f.version, kept.name);
    EXPECT_EQ(f.rel, wants[i].rel);
    EXPECT_EQ(f.fault, wants[i].fault) << f.rel;
    EXPECT_EQ(f.mend, wants[i].mend) << f.rel << " " << words::say(f.mendError);
  }
  EXPECT_EQ(r.Repaired, 2);
  EXPECT_EQ(r.Lost, 1);
  EXPECT_EQ(words::findingLine(r.Findings[1]), "已损坏：docs/big.bin（历史版本 " + kept.name +
                                            "），源文件已不是备份时的版本，此版本已丢失");

  EXPECT_EQ(readFile(runDir + "/docs/a.txt"), "alpha");
  EXPECT_EQ(readFile(runDir + "/top.txt"), "top");
  auto recorded = recordOf(dst, runRecordName(kept.name));
  EXPECT_EQ(statOf(runDir + "/docs/a.txt").st_mtim.tv_sec, recorded["docs/a.txt"].mtimeSec);
  EXPECT_EQ(statOf(runDir + "/docs/a.txt").st_mtim.tv_nsec, recorded["docs/a.txt"].mtimeNsec);
  // The lost one is left as it was; the run's lists are not touched, and no run is added.
  EXPECT_EQ(readFile(runDir + "/docs/big.bin"), lostBytes);
  EXPECT_EQ(statOf(runDir + "/docs/big.bin").st_ino, lostBefore.st_ino);
  EXPECT_EQ(readFile(changes), changesBefore);
  EXPECT_EQ(readFile(record), recordBefore);
  EXPECT_EQ(historyRuns(dst).size(), runs.size());
  for (const auto& e : std::filesystem::directory_iterator(runDir + "/docs")) {
    EXPECT_FALSE(base::isTempName(e.path().filename().string())) << e.path();
  }

  VerifyOptions again;
  again.History = true;
  VerifyResult after = verify(again);
  ASSERT_FALSE(after.err);
  EXPECT_EQ(faults(after), std::vector<std::string>{"damaged history/docs/big.bin"});
}

TEST_F(VerifyTest, AnOlderBackupGetsItsDigestsFromItsFirstVerify) {
  ASSERT_FALSE(run().err);
  // The record as a run before digests wrote it.
  auto record = recordOf(dst);
  {
    int fd = ::open((dst + "/" + kHistoryDir).c_str(), O_RDONLY | O_DIRECTORY);
    std::vector<EntryRecord> entries;
    for (auto& [rel, e] : record) entries.push_back(e);
    std::sort(entries.begin(), entries.end(),
              [](const EntryRecord& a, const EntryRecord& b) { return treeBefore(a.rel, b.rel); });
    RecordWriter w(fd, kRecordName, kRecordName);
    for (EntryRecord e : entries) {
      e.digest.clear();
      w.add(e);
    }
    ASSERT_FALSE(w.commit());
    ::close(fd);
  }
  damage(dst + "/docs/a.txt", 0, "A");  // its time is the record's: it counts as the copy's

  VerifyResult first = verify();
  ASSERT_FALSE(first.err) << words::say(first.err);
  EXPECT_TRUE(first.sound());
  EXPECT_EQ(first.Recorded, 4);
  EXPECT_EQ(recordOf(dst)["docs/big.bin"].digest, digestOf(big));
  EXPECT_EQ(recordOf(dst)["docs/a.txt"].digest, digestOf("Alpha"));

  std::vector<std::string> before = treeAndTimes(dst);
  VerifyResult second = verify();
  EXPECT_EQ(second.Recorded, 0);
  EXPECT_EQ(treeAndTimes(dst), before);
}

TEST_F(VerifyTest, RefusedWithoutARecordAndStoppedByItsCancel) {
  VerifyResult none = verify();
  EXPECT_TRUE(none.err);
  ASSERT_FALSE(run().err);
  VerifyOptions o;
  o.Cancel.cancel();
  VerifyResult cancelled = verify(o);
  EXPECT_TRUE(base::isError(cancelled.err, base::cancelledError()));
}

// The faults as they happen on the drives people carry: the kernel's ext4, and exFAT, which keeps
// neither bits nor links and whose times FUSE rounds.
class VerifyDriveTest : public ::testing::TestWithParam<test::FsDrive::Kind> {};

TEST_P(VerifyDriveTest, FlippedAndCutFilesAreFoundAndMended) {
  test::FsDrive drive(GetParam());
  if (!drive.skipReason.empty()) GTEST_SKIP() << drive.skipReason;
  TempDir src;
  const std::string big(1 << 20, 'b');
  src.file("a/big.bin", big);
  src.file("a/small.txt", std::string(5000, 's'));
  src.link("a/link", "big.bin");
  Options o;
  o.Src = src.path();
  o.Dst = drive / "backup";
  ASSERT_FALSE(Mirror(o).err);
  VerifyOptions v;
  v.Dst = o.Dst;
  std::vector<std::string> before = treeAndTimes(o.Dst);
  VerifyResult sound = Verify(v);
  ASSERT_FALSE(sound.err) << words::say(sound.err);
  EXPECT_TRUE(sound.sound()) << (sound.Findings.empty() ? ""
                                                        : words::findingLine(sound.Findings[0]));
  EXPECT_EQ(sound.Checked, 3);
  EXPECT_EQ(treeAndTimes(o.Dst), before);

  damage(o.Dst + "/a/big.bin", 600'000, "X");
  struct stat st = statOf(o.Dst + "/a/small.txt");
  ASSERT_EQ(::truncate((o.Dst + "/a/small.txt").c_str(), 2500), 0);
  setMtime(o.Dst + "/a/small.txt", st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  VerifyResult found = Verify(v);
  ASSERT_FALSE(found.err) << words::say(found.err);
  EXPECT_EQ(found.Damaged, 2);
  v.RepairFrom = src.path();
  VerifyResult mended = Verify(v);
  EXPECT_EQ(mended.Repaired, 2);
  EXPECT_EQ(readFile(o.Dst + "/a/big.bin"), big);
  EXPECT_EQ(readFile(o.Dst + "/a/small.txt"), std::string(5000, 's'));
  v.RepairFrom.clear();
  EXPECT_TRUE(Verify(v).sound());
}

// With the history, every run's copies, records and lists are read, and none of them changes:
// not their bytes, not their times.
TEST_P(VerifyDriveTest, AVerifyOfTheHistoryLeavesEveryFileOfTheDriveAsItWas) {
  test::FsDrive drive(GetParam());
  if (!drive.skipReason.empty()) GTEST_SKIP() << drive.skipReason;
  TempDir src;
  src.file("a/notes.txt", std::string(5000, 'n'));
  src.file("b.txt", "bee");
  Options o;
  o.Src = src.path();
  o.Dst = drive / "backup";
  o.History = true;
  ASSERT_FALSE(Mirror(o).err);
  src.file("a/notes.txt", std::string(6000, 'm'));  // the first version goes into the history
  ASSERT_FALSE(Mirror(o).err);
  std::vector<HistoryRun> runs = historyRuns(o.Dst);
  ASSERT_FALSE(runs.empty());
  const std::string history = o.Dst + "/" + kHistoryDir + "/";
  ASSERT_TRUE(std::filesystem::exists(history + changesName(runs.back().name)));
  const std::string changes = readFile(history + changesName(runs.back().name));
  // Times well in the past, which any read the driver sees would move.
  const std::string files[] = {o.Dst + "/a/notes.txt", o.Dst + "/b.txt",
                               history + runs.back().name + "/a/notes.txt",
                               history + changesName(runs.back().name),
                               history + runRecordName(runs.back().name), history + kRecordName};
  for (const std::string& f : files) {
    const struct stat st = statOf(f);
    const struct timespec times[2] = {{1'600'000'000, 0}, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, f.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << f;
  }
  std::vector<std::string> before = treeAndTimes(o.Dst);

  VerifyOptions v;
  v.Dst = o.Dst;
  v.History = true;
  VerifyResult r = Verify(v);
  ASSERT_FALSE(r.err) << words::say(r.err);
  EXPECT_TRUE(r.sound()) << (r.Findings.empty() ? "" : words::findingLine(r.Findings[0]));
  EXPECT_EQ(r.Checked, 3);  // the two files and the first version of one
  EXPECT_EQ(treeAndTimes(o.Dst), before);
  EXPECT_EQ(statOf(files[3]).st_atim.tv_sec, 1'600'000'000) << "the run's list was read quietly";
  EXPECT_EQ(readFile(history + changesName(runs.back().name)), changes);
}

// A run's copy is put back through a copy beside it renamed over it: on exFAT through FUSE too.
TEST_P(VerifyDriveTest, AHistoryRunsDamagedCopyIsMendedInItsPlace) {
  test::FsDrive drive(GetParam());
  if (!drive.skipReason.empty()) GTEST_SKIP() << drive.skipReason;
  TempDir src;
  const std::string first(70'000, 'f');
  src.file("a/notes.txt", first);
  Options o;
  o.Src = src.path();
  o.Dst = drive / "backup";
  o.History = true;
  ASSERT_FALSE(Mirror(o).err);
  src.file("a/notes.txt", "second");
  ASSERT_FALSE(Mirror(o).err);
  std::vector<HistoryRun> runs = historyRuns(o.Dst);
  ASSERT_FALSE(runs.empty());
  const std::string kept = o.Dst + "/" + kHistoryDir + "/" + runs.back().name + "/a/notes.txt";
  ASSERT_EQ(readFile(kept), first);
  damage(kept, 40'000, "X");
  src.file("a/notes.txt", first);  // the first version again in the source

  VerifyOptions v;
  v.Dst = o.Dst;
  v.History = true;
  v.RepairFrom = src.path();
  VerifyResult mended = Verify(v);
  ASSERT_FALSE(mended.err) << words::say(mended.err);
  ASSERT_EQ(mended.Findings.size(), 1u);
  EXPECT_EQ(mended.Findings[0].mend, Mend::Repaired) << words::findingLine(mended.Findings[0]);
  EXPECT_EQ(readFile(kept), first);
  v.RepairFrom.clear();
  VerifyResult after = Verify(v);
  EXPECT_TRUE(after.sound()) << (after.Findings.empty() ? "" : words::findingLine(after.Findings[0]));
}

INSTANTIATE_TEST_SUITE_P(Drives, VerifyDriveTest,
                         ::testing::Values(test::FsDrive::Kind::Ext4, test::FsDrive::Kind::Exfat),
                         [](const auto& info) {
                           return info.param == test::FsDrive::Kind::Ext4 ? "Ext4" : "Exfat";
                         });

}  // namespace
}  // namespace kelvo::backup
