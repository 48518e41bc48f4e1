// Backups on every file system people carry: a source with private modes, owners, a link, odd
// names, an attribute and old times, backed up three times with changes in between, each run
// and the current backup restored into a fresh folder and compared, by a walk of the tests' own,
// with a copy of the source taken at that run; then an unchanged run.
//
// What a drive gives back today is a table below. What it is expected to keep is asserted; what
// it loses is printed as a note, so that a drive that starts keeping something shows it, and
// moving the property into its row makes it an assertion.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "backup/history.h"
#include "backup/mirror.h"
#include "backup/restore.h"
#include "support/command.h"
#include "support/fs_drive.h"
#include "support/rich_source.h"
#include "support/tempdir.h"
#include "support/tree_compare.h"
#include "words/say.h"

namespace kelvo::backup {
namespace {

using test::FsDrive;
using test::TreeDifference;
using Kind = FsDrive::Kind;

enum Property : unsigned {
  Names = 1 << 0,                   // every ordinary entry comes back, under its name, of its kind
  Bytes = 1 << 1,                   // a file's bytes
  Modes = 1 << 2,                   // permission bits (07777)
  Times = 1 << 3,                   // modification times, within the row's slack
  Owners = 1 << 4,                  // owner and group (as root)
  Links = 1 << 5,                   // links, as links, with their text
  OddNames = 1 << 6,                // a name with `:`, and two names the same but for case
  Xattrs = 1 << 7,                  // user.* extended attributes
  CleanRuns = 1 << 8,               // no entry fails in a run or a restore
  UnchangedCopiesNothing = 1 << 9,  // a run with nothing changed copies nothing
  Runs = 1 << 10,                   // the runs and restores themselves end without an error
};
constexpr unsigned kAll = (1 << 11) - 1;

const char* propertyName(unsigned p) {
  static const char* names[] = {
      "Names", "Bytes",    "Modes",  "Times",     "Owners",
      "Links", "OddNames", "Xattrs", "CleanRuns", "UnchangedCopiesNothing",
      "Runs"};
  for (int i = 0; i < 11; ++i) {
    if (p == 1u << i) return names[i];
  }
  return "?";
}

// What each drive gives back today: the properties asserted, by root and by an ordinary user;
// the others are reported as notes.
struct Row {
  Kind kind;
  unsigned keptForRoot;
  unsigned keptForUser;
  int64_t timeSlackNs;  // the step in which the drive keeps times
};

// What each drive loses today, and why. The backup's record gives back on restore what the drive
// itself does not keep (permission bits, owners, exact times, extended attributes), and names the
// drive refuses are held under names that stand for them, so a drive loses only what cannot reach
// it at all:
// - ext4, xfs, btrfs, NTFS (ntfs-3g without a user mapping): nothing.
// - exFAT (exfat-fuse) and FAT32 (fusefat, this kernel having no vfat driver): nothing. They make
//   no links: each is kept as a file of its text, which the record knows for a link, and restore
//   makes it a link again. The FUSE FAT driver ignores the times it is given: the record, not the
//   drive, tells an unchanged run what is current.
// - exFAT and NTFS through FUSE for an ordinary user, who may not read the drive's device: nothing.
//   The run tells FAT by how the drive finds names; an empty drive, which has none to look at, is
//   taken for FAT, and what that holds apart on NTFS is read back as its own on later runs.
// - sshfs: nothing. SFTP cannot set a link's own time (it sets its target's): the run finds that
//   out once and leaves link times alone there, and the record holds them.
constexpr unsigned kEveryDrive = kAll;

const Row kRows[] = {
    {Kind::Ext4, kEveryDrive, kEveryDrive, 0},
    {Kind::Xfs, kEveryDrive, kEveryDrive, 0},
    {Kind::Btrfs, kEveryDrive, kEveryDrive, 0},
    {Kind::Exfat, kEveryDrive, kEveryDrive, 1'000'000'000},
    {Kind::Ntfs, kEveryDrive, kEveryDrive, 100},
    {Kind::Fat32, kEveryDrive, kEveryDrive, 2'000'000'000},
    {Kind::Sshfs, kEveryDrive, kEveryDrive, 1'000'000'000},
};

// One thing that did not come back as it was, and where it was seen.
struct Finding {
  Property property;
  std::string text;
  std::string where;  // "run 1, run 2", "as of run 3", …

  std::string shown() const {
    return std::string(propertyName(property)) + ": " + text + " (" + where + ")";
  }
};

bool isOrUnder(const std::string& rel, const std::string& top) {
  return rel == top || (rel.size() > top.size() && rel.compare(0, top.size(), top) == 0 &&
                        rel[top.size()] == '/');
}

Property propertyOf(const TreeDifference& d, const test::RichSource& source) {
  using W = TreeDifference::What;
  switch (d.what) {
    case W::Missing:
    case W::Extra:
    case W::Kind:
      for (const std::string& odd : source.oddNames) {
        if (isOrUnder(d.rel, odd)) return OddNames;
      }
      return d.link ? Links : Names;
    case W::Bytes:
      return Bytes;
    case W::Mode:
      return Modes;
    case W::Time:
      return Times;
    case W::Owner:
      return Owners;
    case W::LinkText:
      return Links;
    case W::Xattrs:
      return Xattrs;
  }
  return Names;
}

constexpr uid_t kNobody = 65534;

// A drive of the table, backed up to and restored from by root or by an ordinary user (who owns
// the source, the drive and where restores go).
struct Where {
  Row row;
  bool ordinaryUser;
};

std::vector<Where> everyWhere() {
  std::vector<Where> out;
  for (bool ordinary : {false, true}) {
    for (const Row& r : kRows) out.push_back({r, ordinary});
  }
  return out;
}

class FsMatrixTest : public ::testing::TestWithParam<Where> {
 protected:
  void SetUp() override {
    drive_ = std::make_unique<FsDrive>(row().kind, ordinary() ? kNobody : FsDrive::kRoot);
    if (!drive_->skipReason.empty()) GTEST_SKIP() << drive_->skipReason;
    source_ = test::makeRichSource(src_ / "proj");
    source_.owners = source_.owners && !ordinary();
    options_.Src = src_.path();
    options_.Dst = *drive_ / "backup";
    options_.History = true;
    options_.DeleteStale = true;
  }

  const Row& row() const { return GetParam().row; }
  bool ordinary() const { return GetParam().ordinaryUser; }
  unsigned kept() const { return ordinary() ? row().keptForUser : row().keptForRoot; }

  // The same difference seen again elsewhere is one finding.
  void note(Property p, const std::string& where, const std::string& text) {
    for (Finding& f : findings_) {
      if (f.property == p && f.text == text) {
        f.where += ", " + where;
        return;
      }
    }
    findings_.push_back({p, text, where});
  }

  // Runs `fn` as the case's user: for an ordinary user in a child process that hands back the
  // findings it made.
  void act(const std::string& label, const std::function<void()>& fn) {
    if (!ordinary()) return fn();
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
      ::close(pipe[0]);
      if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
          ::setresuid(kNobody, kNobody, kNobody) != 0) {
        ::_exit(3);
      }
      fn();
      std::string out;
      for (const Finding& f : findings_) {
        out += std::to_string(f.property) + '\x1f' + f.text + '\x1f' + f.where + '\x1e';
      }
      for (size_t at = 0; at < out.size();) {
        ssize_t n = ::write(pipe[1], out.data() + at, out.size() - at);
        if (n <= 0) ::_exit(4);
        at += static_cast<size_t>(n);
      }
      ::_exit(0);
    }
    ::close(pipe[1]);
    std::string in;
    char buf[4096];
    for (ssize_t n; (n = ::read(pipe[0], buf, sizeof buf)) > 0;) in.append(buf, n);
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      note(Runs, label, "the ordinary user's process did not end normally");
      return;
    }
    findings_.clear();
    for (size_t at = 0; at < in.size();) {
      size_t end = in.find('\x1e', at), a = in.find('\x1f', at), b = in.find('\x1f', a + 1);
      findings_.push_back({static_cast<Property>(std::stoul(in.substr(at, a - at))),
                           in.substr(a + 1, b - a - 1), in.substr(b + 1, end - b - 1)});
      at = end + 1;
    }
  }

  // Backs the source up as it is now; a copy of it as it was goes to snapshots/N.
  void backUp(const std::string& label) {
    if (ordinary()) {
      // Their own home: everything in it theirs, what the test changed in it too.
      test::CommandOutcome own =
          test::runCommand("chown -R -h " + std::to_string(kNobody) + ":" +
                           std::to_string(kNobody) + " " + test::shellQuoted(src_.path()));
      ASSERT_TRUE(own.ok) << own.output;
    }
    std::string snap = snaps_ / std::to_string(snapshots_.size() + 1);
    test::CommandOutcome cp = test::runCommand("cp -a " + test::shellQuoted(source_.root) + " " +
                                               test::shellQuoted(snap));
    EXPECT_TRUE(cp.ok) << cp.output;
    snapshots_.push_back(snap);
    act(label, [&] {
      MirrorResult r = Mirror(options_);
      if (r.err) note(Runs, label, words::say(r.err));
      for (const Stats::Failure& f : r.stats.Failures) {
        note(CleanRuns, label, "failed on " + test::shownName(f.rel) + ": " + words::say(f.error));
      }
    });
  }

  // A run with nothing changed since the last one.
  void backUpUnchanged() {
    const std::string label = "the unchanged run";
    act(label, [&] {
      MirrorResult r = Mirror(options_);
      if (r.err) note(Runs, label, words::say(r.err));
      const Stats& s = r.stats;
      if (s.Copied != 0 || s.Links != 0 || s.Kept != 0) {
        note(UnchangedCopiesNothing, label,
             "copied " + std::to_string(s.Copied) + " files, made " + std::to_string(s.Links) +
                 " links anew and kept " + std::to_string(s.Kept) + " entries in its history");
      }
    });
  }

  // Restores the backup as of `run` ("" for the current one) into a fresh folder and compares it
  // with `snapshot`.
  void restoreAndCompare(const std::string& run, const std::string& snapshot,
                         const std::string& label) {
    test::TempDir out;
    if (ordinary()) ::chown(out.path().c_str(), kNobody, kNobody);
    act(label, [&] {
      RestoreResult r = Restore({options_.Dst, "", "proj", out.path(), run, ""}, {});
      if (r.err) return note(Runs, label, words::say(r.err));
      for (const Stats::Failure& f : r.stats.Failures) {
        note(CleanRuns, label, "failed on " + test::shownName(f.rel) + ": " + words::say(f.error));
      }
    });
    if (!test::exists(out / "proj")) return note(Runs, label, "nothing restored");
    for (const TreeDifference& d : test::compareTrees(snapshot, out / "proj", row().timeSlackNs)) {
      note(propertyOf(d, source_), label, d.text);
    }
  }

  // Asserts the findings of the properties the row keeps; prints the others. `whole`: every
  // step ran, so that a property without findings was kept.
  void judge(bool whole = true) {
    const unsigned kept = this->kept();
    unsigned lost = 0;
    std::string notes;
    for (const Finding& f : findings_) {
      lost |= f.property;
      if (kept & f.property) {
        ADD_FAILURE() << f.shown();
      } else {
        notes += "  " + f.shown() + "\n";
      }
    }
    // Where the source could not hold the attribute, nothing says whether the drive keeps it.
    const unsigned seen = source_.xattrs ? kAll : kAll & ~Xattrs;
    std::string keptAfterAll;
    for (unsigned p = 1; p < kAll; p <<= 1) {
      if (whole && (seen & p) && !(kept & p) && !(lost & p)) {
        keptAfterAll += std::string(" ") + propertyName(p);
      }
    }
    if (!notes.empty()) {
      std::cout << "[ note     ] " << test::kindName(row().kind)
                << " loses what its row expects it to lose:\n"
                << notes;
    }
    if (!keptAfterAll.empty()) {
      std::cout << "[ note     ] " << test::kindName(row().kind)
                << " now keeps what its row says it loses; the row can say so:" << keptAfterAll
                << "\n";
    }
    RecordProperty("lost", notes);
  }

  test::TempDir src_, snaps_;
  std::unique_ptr<FsDrive> drive_;
  test::RichSource source_;
  Options options_;
  std::vector<std::string> snapshots_;
  std::vector<Finding> findings_;
};

TEST_P(FsMatrixTest, EveryRunComesBackAsItWas) {
  const std::string& proj = source_.root;
  backUp("run 1");

  // A file added, another one's bytes changed.
  std::ofstream(proj + "/notes/new.txt") << "added before the second run\n";
  test::setTimeOf(proj + "/notes/new.txt", test::kOldTime + 1000, 987654321);
  std::ofstream(proj + "/notes/a.txt", std::ios::trunc) << "first notes, and more of them\n";
  test::setTimeOf(proj + "/notes/a.txt", test::kOldTime + 1001, 5);
  backUp("run 2");

  // A file removed, another one's bits changed.
  ASSERT_EQ(::unlink((proj + "/notes/b.txt").c_str()), 0);
  ::chmod((proj + "/Private/key").c_str(), 0400);
  backUp("run 3");

  std::vector<HistoryRun> runs = historyRuns(options_.Dst);
  if (runs.size() != 3) {
    note(Runs, "after three runs", "the history holds " + std::to_string(runs.size()) + " runs");
    return judge(false);
  }

  backUpUnchanged();

  restoreAndCompare("", snapshots_.back(), "the current backup");
  for (size_t i = 0; i < runs.size(); ++i) {
    restoreAndCompare(runs[i].name, snapshots_[i], "as of run " + std::to_string(i + 1));
  }
  judge();
}

std::string nameOf(const ::testing::TestParamInfo<Where>& info) {
  return std::string(test::kindName(info.param.row.kind)) +
         (info.param.ordinaryUser ? "AsOrdinaryUser" : "");
}

void PrintTo(const Where& w, std::ostream* os) {
  *os << test::kindName(w.row.kind) << (w.ordinaryUser ? " as an ordinary user" : " as root");
}

INSTANTIATE_TEST_SUITE_P(Drives, FsMatrixTest, ::testing::ValuesIn(everyWhere()), nameOf);

// The walk the matrix compares with sees each kind of difference, once, at its entry; and none
// between a tree and its copy.
TEST(TreeCompareTest, SeesEachDifference) {
  using W = TreeDifference::What;
  struct Case {
    const char* name;
    std::function<void(const std::string&)> change;
    std::vector<std::pair<W, std::string>> want;
    int64_t slackNs = 0;
    bool needsRoot = false;
  } cases[] = {
      {"a copy", [](const std::string&) {}, {}},
      {"bytes of the same size",
       [](const std::string& r) {
         std::ofstream(r + "/run.sh", std::ios::trunc) << "#!/bin/sh\necho HELLO\n";
       },
       {{W::Bytes, "run.sh"}, {W::Time, "run.sh"}}},
      {"bits",
       [](const std::string& r) { ::chmod((r + "/Private").c_str(), 0755); },
       {{W::Mode, "Private"}}},
      {"a nanosecond",
       [](const std::string& r) {
         test::setTimeOf(r + "/notes/a.txt", test::kOldTime, test::kOldNsec + 1);
       },
       {{W::Time, "notes/a.txt"}}},
      {"a nanosecond within the slack",
       [](const std::string& r) {
         test::setTimeOf(r + "/notes/a.txt", test::kOldTime, test::kOldNsec + 1);
       },
       {},
       1},
      {"a link's own time, not its target's",
       [](const std::string& r) { test::setTimeOf(r + "/latest", test::kOldTime, 0); },
       {{W::Time, "latest"}}},
      {"a link's text",
       [](const std::string& r) {
         ::unlink((r + "/latest").c_str());
         ::symlink("notes/b.txt", (r + "/latest").c_str());
       },
       {{W::LinkText, "latest"}, {W::Time, "latest"}, {W::Owner, "latest"}},
       0,
       true},
      {"an owner",
       [](const std::string& r) { ::lchown((r + "/run.sh").c_str(), 1002, 1002); },
       {{W::Owner, "run.sh"}},
       0,
       true},
      {"an attribute",
       [](const std::string& r) {
         ::lsetxattr((r + "/tagged.txt").c_str(), "user.kelvo.tag", "red", 3, 0);
       },
       {{W::Xattrs, "tagged.txt"}}},
      {"a folder gone with what it held",
       [](const std::string& r) { test::removeTree(r + "/notes"); },
       {{W::Missing, "notes"}}},
      {"the same name in other bytes",
       [](const std::string& r) { ::rename((r + "/Dir").c_str(), (r + "/D\xc3\xafr").c_str()); },
       {{W::Missing, "Dir"}, {W::Extra, "D\xc3\xafr"}}},
      {"a file where a folder was",
       [](const std::string& r) {
         test::removeTree(r + "/dir");
         std::ofstream(r + "/dir") << "x";
       },
       {{W::Kind, "dir"}}},
  };
  test::TempDir t;
  test::RichSource source = test::makeRichSource(t / "src");
  if (!source.xattrs) GTEST_SKIP() << "no user attributes where temporary folders lie";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && ::geteuid() != 0) continue;
    std::string copy = t / c.name;
    ASSERT_TRUE(
        test::runCommand("cp -a " + test::shellQuoted(source.root) + " " + test::shellQuoted(copy))
            .ok);
    c.change(copy);
    // A change inside the top folder dates it anew; the case's own entries are what it says.
    struct stat top {};
    ::lstat(source.root.c_str(), &top);
    test::setTimeOf(copy, top.st_mtim.tv_sec, top.st_mtim.tv_nsec);
    std::vector<std::pair<W, std::string>> got;
    std::string shown;
    for (const TreeDifference& d : test::compareTrees(source.root, copy, c.slackNs)) {
      got.emplace_back(d.what, d.rel);
      shown += d.text + "\n";
    }
    EXPECT_EQ(got, c.want) << shown;
  }
}

}  // namespace
}  // namespace kelvo::backup
