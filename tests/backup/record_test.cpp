// The backup's record of every entry: its file (read back exactly, or refused whole when cut or
// damaged), what runs write into it, and what restore gives back from it.
#include "backup/record.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>

#include "backup/history.h"
#include "backup/internal.h"
#include "backup/mirror_support.h"
#include "backup/restore.h"
#include "base/xattr.h"
#include "support/drive_image.h"
#include "words/backup_summary.h"
#include "words/say.h"

namespace kelvo::backup {
namespace {

EntryRecord entry(std::string rel, mode_t mode) {
  EntryRecord e;
  e.rel = std::move(rel);
  e.mode = mode;
  e.uid = 1000;
  e.gid = 100;
  e.owner = "user";
  e.group = "users";
  e.mtimeSec = 1'500'000'000;
  e.mtimeNsec = 123'456'789;
  e.size = 42;
  return e;
}

std::vector<EntryRecord> sample() {
  std::vector<EntryRecord> out = {entry("a", S_IFDIR | 0700), entry("a/key", S_IFREG | 0600),
                                  entry("a/ln", S_IFLNK | 0777), entry("b\xff\xfe:odd", S_IFREG | 0644)};
  out[2].link = "../somewhere else";
  out[1].xattrs = {{"user.tag", std::string("red\0blue", 8)}, {"user.empty", ""}};
  out[3].stored = "b_encoded";
  out[3].digest = std::string(32, '\x5a');
  out[3].mtimeSec = -86400;  // before 1970
  return out;
}

std::vector<EntryRecord> parsed(std::string_view bytes, base::Error* err = nullptr) {
  std::vector<EntryRecord> out;
  base::Error e = parseRecord(bytes, [&](EntryRecord&& r) { out.push_back(std::move(r)); });
  if (err) *err = e;
  return out;
}

TEST(RecordFileTest, ReadsBackEveryFieldExactly) {
  base::Error err;
  EXPECT_EQ(parsed(encodeRecord(sample()), &err), sample());
  EXPECT_FALSE(err) << words::say(err);
  EXPECT_TRUE(parsed(encodeRecord({}), &err).empty());
  EXPECT_FALSE(err);
}

// The bytes of a record are the same on every system and in every build: one written by another
// reads as it was written.
TEST(RecordFileTest, ARecordMadeElsewhereReadsTheSame) {
  base::Error err;
  std::vector<EntryRecord> got = parsed(readFile(KELVO_RECORD_SAMPLE), &err);
  ASSERT_FALSE(err) << words::say(err);
  std::vector<EntryRecord> want = sample();
  for (EntryRecord& e : want) {
    e.changedSec = 1'500'000'001;
    e.changedNsec = 5;
  }
  want[3].mtimeSec = 1'500'000'000;
  want[3].rel = "b\xff:odd";
  want[3].stored = "b_enc";
  want[3].digest = std::string(32, 'Z');
  want[2].link = "../x";
  want[1].xattrs = {{"user.tag", std::string("red\0blue", 8)}};
  EXPECT_EQ(got, want);
  EXPECT_EQ(encodeRecord(got), readFile(KELVO_RECORD_SAMPLE));
}

TEST(RecordFileTest, ARecordCutShortOrDamagedIsNoRecord) {
  const std::string whole = encodeRecord(sample());
  for (size_t n = 0; n < whole.size(); ++n) {
    base::Error err;
    parsed(std::string_view(whole).substr(0, n), &err);
    EXPECT_TRUE(err) << "cut at " << n;
  }
  for (size_t at = 16; at < whole.size(); ++at) {
    std::string damaged = whole;
    damaged[at] = static_cast<char>(damaged[at] ^ 0x10);
    base::Error err;
    parsed(damaged, &err);
    EXPECT_TRUE(err) << "byte " << at << " changed";
  }
  std::string newer = whole;
  newer[8] = 2;  // a version this reader does not know
  base::Error err;
  parsed(newer, &err);
  ASSERT_TRUE(err);
  EXPECT_NE(words::say(err).find("版本"), std::string::npos) << words::say(err);
}

TEST(RecordFileTest, APathThatLeavesItsPlaceIsNoRecord) {
  for (const char* rel : {"../etc", "a/../../b", "/abs", "a//b", "a/./b", "a/", "."}) {
    std::vector<EntryRecord> entries = {entry(rel, S_IFREG | 0644)};
    base::Error err;
    parsed(encodeRecord(entries), &err);
    EXPECT_TRUE(err) << rel;
  }
}

TEST(RecordFileTest, TheOrderOfTheTreeTakesTheSeparatorFirst) {
  const std::pair<const char*, const char*> before[] = {
      {"a", "a/b"}, {"a/b", "a-c"}, {"a/z", "a b"}, {"a", "b"}, {"A", "a"}, {"a/b/c", "a/bc"}};
  for (auto [x, y] : before) {
    EXPECT_TRUE(treeBefore(x, y)) << x << " before " << y;
    EXPECT_FALSE(treeBefore(y, x)) << y << " not before " << x;
  }
  EXPECT_FALSE(treeBefore("a", "a"));
}

TEST(RecordFileTest, AWriterNotCommittedLeavesTheOldRecordAndNothingElse) {
  TempDir dir;
  int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  {
    RecordWriter w(fd, "r", "r");
    for (const EntryRecord& e : sample()) w.add(e);
    ASSERT_FALSE(w.commit());
  }
  const std::string first = readFile(dir / "r");
  {
    RecordWriter killed(fd, "r", "r");
    killed.add(entry("other", S_IFREG | 0644));
  }
  EXPECT_EQ(readFile(dir / "r"), first);
  size_t names = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++names;
  EXPECT_EQ(names, 1u);
  auto read = readRecordUnder(fd, "r", "r", "a");
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->size(), 3u);  // "a" and what it holds, not "b…"
  ::close(fd);
}

// The records that runs leave on the drive.
class RunRecordTest : public MirrorTest {
 protected:
  // Tags the file; false where the file system or the platform layer keeps no attributes.
  static bool tag(const std::string& path, const std::string& value) {
    if (::setxattr(path.c_str(), "user.kelvo.tag", value.data(), value.size(), 0) != 0) return false;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    auto seen = base::readXattrsFd(fd);
    ::close(fd);
    return seen && !seen->empty();
  }
  std::vector<EntryRecord> record(const std::string& name = kRecordName) {
    return parsed(readFile(dst + "/" + kHistoryDir + "/" + name));
  }
  static std::vector<std::string> rels(const std::vector<EntryRecord>& entries) {
    std::vector<std::string> out;
    for (const EntryRecord& e : entries) out.push_back(e.rel);
    return out;
  }
  static const EntryRecord* find(const std::vector<EntryRecord>& entries, const std::string& rel) {
    auto it = std::find_if(entries.begin(), entries.end(),
                           [&](const EntryRecord& e) { return e.rel == rel; });
    return it == entries.end() ? nullptr : &*it;
  }
  Options withHistory() {
    Options o;
    o.Dst = dst;
    o.History = true;
    o.DeleteStale = true;
    return o;
  }
};

TEST_F(RunRecordTest, EveryEntryAsTheSourceHasIt) {
  src.file("docs/a.txt", "aaa");
  src.file("docs/sub/b.txt", "b");
  src.link("ln", "docs/a.txt");
  ::chmod((src / "docs/a.txt").c_str(), 0640);
  setMtime(src / "docs/a.txt", 1'234'567'890, 987'654'321);
  bool tagged = tag(src / "docs/a.txt", "red");
  ASSERT_FALSE(run(withHistory()).err);

  std::vector<EntryRecord> r = record();
  EXPECT_EQ(rels(r), (std::vector<std::string>{"docs", "docs/a.txt", "docs/sub", "docs/sub/b.txt", "ln"}));
  const EntryRecord* a = find(r, "docs/a.txt");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->mode, S_IFREG | 0640u);
  EXPECT_EQ(a->mtimeSec, 1'234'567'890);
  EXPECT_EQ(a->mtimeNsec, 987'654'321u);
  EXPECT_EQ(a->size, 3);
  EXPECT_EQ(a->uid, statOf(src / "docs/a.txt").st_uid);
  if (tagged) EXPECT_EQ(a->xattrs, (std::vector<Xattr>{{"user.kelvo.tag", "red"}}));
  EXPECT_EQ(find(r, "ln")->link, "docs/a.txt");
}

TEST_F(RunRecordTest, AnUnchangedRunLeavesTheRecordAsItIs) {
  src.file("a.txt", "a");
  src.file("d/b.txt", "b");
  ASSERT_FALSE(run(withHistory()).err);
  struct stat before = statOf(dst + "/" + kHistoryDir + "/" + kRecordName);
  ASSERT_FALSE(run(withHistory()).err);
  struct stat after = statOf(dst + "/" + kHistoryDir + "/" + kRecordName);
  EXPECT_EQ(after.st_ino, before.st_ino);
  // A change of bits alone is a change of the record, which keeps every entry before and after.
  for (int i = 0; i < 9; ++i) src.file("d/f" + std::to_string(i), "x");
  ASSERT_FALSE(run(withHistory()).err);
  const std::vector<EntryRecord> before9 = record();
  ::chmod((src / "d/f4").c_str(), 0600);
  ASSERT_FALSE(run(withHistory()).err);
  std::vector<EntryRecord> changed = record();
  ASSERT_EQ(rels(changed), rels(before9));
  for (size_t i = 0; i < changed.size(); ++i) {
    if (changed[i].rel != "d/f4") EXPECT_EQ(changed[i], before9[i]) << changed[i].rel;
  }
  EXPECT_EQ(find(changed, "d/f4")->mode, S_IFREG | 0600u);
}

// A run's record holds what it kept as it was before, with the folders on the way, and what it
// changed in place; what it left alone stays out.
TEST_F(RunRecordTest, ARunRecordsHowWhatItKeptOrChangedWas) {
  src.file("keep/old.txt", "old");
  src.file("keep/changed.txt", "v1");
  src.file("keep/same.txt", "same");
  src.file("gone/deep/x.txt", "x");
  src.file("mode.txt", "m");
  ASSERT_FALSE(run(withHistory()).err);
  const std::vector<EntryRecord> first = record();

  test::removeTree(src / "keep/old.txt");
  src.file("keep/changed.txt", "version two");
  test::removeTree(src / "gone");
  ::chmod((src / "mode.txt").c_str(), 0600);
  ASSERT_FALSE(run(withHistory()).err);
  std::string runName = historyRuns(dst).back().name;
  std::vector<EntryRecord> kept = record(runRecordName(runName));
  EXPECT_EQ(rels(kept), (std::vector<std::string>{"gone", "gone/deep", "gone/deep/x.txt", "keep",
                                                  "keep/changed.txt", "keep/old.txt", "mode.txt"}));
  for (const EntryRecord& e : kept) EXPECT_EQ(e, *find(first, e.rel)) << e.rel;
  EXPECT_EQ(rels(record()), (std::vector<std::string>{"keep", "keep/changed.txt", "keep/same.txt",
                                                      "mode.txt"}));
}

// What the drive did not keep (owners, attributes, exact bits and times) comes back from the
// record, for the current backup and as of a date.
TEST_F(RunRecordTest, RestoreGivesBackWhatTheRecordHolds) {
  src.file("p/tagged.txt", "t");
  src.file("p/owned.txt", "o");
  ::chmod((src / "p/tagged.txt").c_str(), 0604);
  bool tagged = tag(src / "p/tagged.txt", "blue");
  if (asRoot()) ASSERT_EQ(::lchown((src / "p/owned.txt").c_str(), 1234, 5678), 0);
  ASSERT_FALSE(run(withHistory()).err);
  // The copies lose it all, as a drive that keeps none of it would show them.
  ::removexattr((dst + "/p/tagged.txt").c_str(), "user.kelvo.tag");
  ::chmod((dst + "/p/tagged.txt").c_str(), 0777);
  if (asRoot()) ::lchown((dst + "/p/owned.txt").c_str(), 0, 0);
  src.file("p/later.txt", "after the first date");
  ASSERT_FALSE(run(withHistory()).err);
  std::string first = historyRuns(dst).front().name;

  TempDir out;
  for (const std::string& asOf : {std::string(), first}) {
    SCOPED_TRACE(asOf.empty() ? "current" : "as of " + asOf);
    std::string into = out.dir(asOf.empty() ? "now" : "then");
    RestoreResult r = Restore({dst, "", "p", into, asOf, ""}, {});
    ASSERT_FALSE(r.err) << words::say(r.err);
    EXPECT_TRUE(r.Recorded);
    EXPECT_EQ(statOf(into + "/p/tagged.txt").st_mode & 07777, 0604u);
    char value[16] = {};
    if (tagged) {
      EXPECT_EQ(::getxattr((into + "/p/tagged.txt").c_str(), "user.kelvo.tag", value, sizeof value), 4);
      EXPECT_STREQ(value, "blue");
    }
    if (asRoot()) {
      EXPECT_EQ(statOf(into + "/p/owned.txt").st_uid, 1234u);
      EXPECT_EQ(statOf(into + "/p/owned.txt").st_gid, 5678u);
    }
  }
}

// A record from a drive prepared elsewhere makes no program that runs as its owner and sets no
// attribute a backup does not keep (security labels, file capabilities).
TEST_F(RunRecordTest, ARecordGivesBackNothingABackupDoesNotKeep) {
  src.file("tool", "#!/bin/sh");
  ASSERT_FALSE(run(withHistory()).err);
  EntryRecord planted = entry("tool", S_IFREG | 04755);
  planted.size = 9;
  planted.xattrs = {{"security.capability", std::string(20, '\1')}, {"trusted.x", "y"}};
  ASSERT_EQ(std::system(("chmod u+w '" + dst + "/" + kHistoryDir + "'").c_str()), 0);
  int fd = ::open((dst + "/" + kHistoryDir).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  RecordWriter w(fd, kRecordName, kRecordName);
  w.add(planted);
  ASSERT_FALSE(w.commit());
  ::close(fd);
  TempDir out;
  RestoreResult r = Restore({dst, "", "tool", out.path(), "", ""}, {});
  ASSERT_FALSE(r.err) << words::say(r.err);
  EXPECT_EQ(statOf(out / "tool").st_mode & 07777, 0755u);
  char value[64];
  EXPECT_LT(::getxattr((out / "tool").c_str(), "security.capability", value, sizeof value), 0);
  EXPECT_LT(::getxattr((out / "tool").c_str(), "trusted.x", value, sizeof value), 0);
}

// A run stopped before its copies were surely on the drive leaves the backup's record as it was
// (its copies may be lost in a power cut), and still records how what it kept was.
TEST_F(RunRecordTest, AStoppedRunLeavesTheRecordAsItWas) {
  src.file("a.txt", "one");
  src.file("b.txt", std::string(3 << 20, 'b'));
  ASSERT_FALSE(run(withHistory()).err);
  const std::string before = readFile(dst + "/" + kHistoryDir + "/" + kRecordName);
  src.file("a.txt", "two, longer");
  src.file("b.txt", std::string(3 << 20, 'c'));
  Options o = withHistory();
  testAfterChunk = [&](std::string_view rel, int) {
    if (rel == "b.txt") o.Cancel.cancel();
  };
  MirrorResult stopped = run(o);
  testAfterChunk = {};
  ASSERT_TRUE(base::isError(stopped.err, base::cancelledError())) << words::say(stopped.err);
  EXPECT_EQ(readFile(dst + "/" + kHistoryDir + "/" + kRecordName), before);
  std::string runName = historyRuns(dst).back().name;
  EXPECT_EQ(rels(record(runRecordName(runName))), std::vector<std::string>{"a.txt"});
}

// Deleting a version keeps what its record says of how entries stood before it: a date before it
// still gets back the bits it had then, not those of a later date. Once no date lies before a
// record, it goes.
TEST_F(RunRecordTest, ADeletedVersionsRecordStillServesTheDatesBeforeIt) {
  src.file("f.txt", "same bytes");
  src.file("other.txt", "o");
  ::chmod((src / "f.txt").c_str(), 0644);
  std::vector<std::string> runs;
  for (mode_t mode : {0644, 0600, 0640}) {
    ::chmod((src / "f.txt").c_str(), mode);
    src.file("other.txt", "o" + std::to_string(mode));  // every run changes something
    ASSERT_FALSE(run(withHistory()).err);
    runs.push_back(historyRuns(dst).back().name);
  }
  ASSERT_EQ(historyRuns(dst).size(), 3u);
  ASSERT_TRUE(PruneRun(dst, runs[1]).has_value());
  TempDir out;
  RestoreResult r = Restore({dst, "", "f.txt", out.path(), runs[0], ""}, {});
  ASSERT_FALSE(r.err) << words::say(r.err);
  EXPECT_EQ(statOf(out / "f.txt").st_mode & 07777, 0644u);

  ASSERT_TRUE(PruneRun(dst, runs[0]).has_value());  // the oldest: no date lies before it now
  for (const std::string& gone : {runs[0], runs[1]}) {
    EXPECT_FALSE(std::filesystem::exists(dst + "/" + kHistoryDir + "/" + runRecordName(gone))) << gone;
  }
}

// exFAT makes no links: the backup keeps each as a file of its text, says so, leaves it alone
// while the link is unchanged, and a restore makes it the link it was.
TEST_F(RunRecordTest, ADriveWithoutLinksKeepsThemAsFilesAndRestoreMakesThemLinks) {
  test::DriveImage drive(test::DriveImage::Kind::Exfat, 32);
  if (!drive.skipReason.empty()) GTEST_SKIP() << drive.skipReason;
  dst = drive / "backup";
  src.file("notes/a.txt", "a");
  src.link("notes/latest", "a.txt");
  MirrorResult first = run(withHistory());
  ASSERT_FALSE(first.err) << words::say(first.err);
  EXPECT_EQ(first.stats.Failed, 0) << words::say(first.stats.Errors.front());
  EXPECT_EQ(first.stats.LinksAsFiles, 1);
  EXPECT_NE(words::summaryLine(first.stats).find("1 个链接因磁盘不支持而以文件保存"),
            std::string::npos);
  EXPECT_TRUE(S_ISREG(statOf(dst + "/notes/latest").st_mode));
  MirrorResult again = run(withHistory());
  EXPECT_EQ(again.stats.Links + again.stats.Copied + again.stats.Kept, 0);
  EXPECT_EQ(again.stats.LinksAsFiles, 1);

  TempDir out;
  RestoreResult r = Restore({dst, "", "notes", out.path(), "", ""}, {});
  ASSERT_FALSE(r.err) << words::say(r.err);
  EXPECT_EQ(linkText(out / "notes/latest"), "a.txt");
  std::string first_run = historyRuns(dst).front().name;
  RestoreResult asOf = Restore({dst, "", "notes", out.dir("then"), first_run, ""}, {});
  ASSERT_FALSE(asOf.err) << words::say(asOf.err);
  EXPECT_EQ(linkText(out / "then/notes/latest"), "a.txt");
}

}  // namespace
}  // namespace kelvo::backup
