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
// `access` leaves the access times out: exFAT through FUSE sets them on every read, whatever the
// reader asks.
enum class Access { Kept, DriversOwn };
std::vector<std::string> treeAndTimes(const std::string& root, Access access = Access::Kept) {
  std::vector<std::string> out;
  for (auto it = std::filesystem::recursive_directory_iterator(root);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    struct stat st = statOf(it->path());
    out.push_back(it->path().string() + " " + std::to_string(st.st_mode) + " " +
                  std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                  std::to_string(st.st_mtim.tv_nsec) + " " + std::to_string(st.st_ino));
    // Files are read; their access times stay too.
    if (S_ISREG(st.st_mode) && access == Access::Kept) {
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
  ASSERT_FALSE(run().err);
  auto record = recordOf(dst);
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
  const Access access =
      GetParam() == test::FsDrive::Kind::Exfat ? Access::DriversOwn : Access::Kept;
  std::vector<std::string> before = treeAndTimes(o.Dst, access);
  VerifyResult sound = Verify(v);
  ASSERT_FALSE(sound.err) << words::say(sound.err);
  EXPECT_TRUE(sound.sound()) << (sound.Findings.empty() ? ""
                                                        : words::findingLine(sound.Findings[0]));
  EXPECT_EQ(sound.Checked, 3);
  EXPECT_EQ(treeAndTimes(o.Dst, access), before);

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

INSTANTIATE_TEST_SUITE_P(Drives, VerifyDriveTest,
                         ::testing::Values(test::FsDrive::Kind::Ext4, test::FsDrive::Kind::Exfat),
                         [](const auto& info) {
                           return info.param == test::FsDrive::Kind::Ext4 ? "Ext4" : "Exfat";
                         });

}  // namespace
}  // namespace kelvo::backup
