// What a plan decides for a source and a destination, entry by entry, before anything is written.
#include <gtest/gtest.h>

#include "backup/internal.h"
#include "backup/mirror_support.h"
#include "words/say.h"

namespace kelvo::backup {
namespace {

// Gives the words used in the expected lists below. With no default case, a compiler that warns
// about switches can point out an action added later; one without a word shows as "?".
const char* actionName(Action a) {
  switch (a) {
    case Action::Leave:
      return "leave";
    case Action::MakeDir:
      return "mkdir";
    case Action::KeepDir:
      return "keepdir";
    case Action::CopyNew:
      return "copy";
    case Action::Replace:
      return "replace";
    case Action::FixMode:
      return "mode";
    case Action::MakeLink:
      return "link";
    case Action::Remove:
      return "remove";
    case Action::RemoveTemp:
      return "temp";
    case Action::Refuse:
      return "refuse";
  }
  return "?";
}

// "action rel" for every step, in the plan's order.
std::vector<std::string> stepsOf(const Plan& p) {
  std::vector<std::string> out;
  for (const Step& s : p.Steps) out.push_back(std::string(actionName(s.action)) + " " + std::string(s.rel));
  return out;
}

// Src and Dst are overwritten, so callers set only the other options.
std::shared_ptr<Plan> planOf(const std::string& src, const std::string& dst, Options o = {}) {
  o.Src = src;
  o.Dst = dst;
  PlanResult r = MakePlan(o);
  EXPECT_FALSE(r.err) << words::say(r.err);
  return r.plan;
}

TEST(PlanTest, AFirstRunInTheOrderOfTheTreeWithItsTotals) {
  TempDir src, out;
  src.dir("Zeta");
  src.file("a/b", "12");
  src.file("a.txt", "345");
  src.file("real/inside", "6789");
  // The link points to a folder but is one step of its own: nothing is planned below "ln".
  src.link("ln", "real");
  auto plan = planOf(src.path(), out / "new");
  // Capitals sort before small letters, so Zeta leads. "a/b" comes before "a.txt" although '.' is
  // a lower byte than '/', because a folder's content follows the folder directly.
  EXPECT_EQ(stepsOf(*plan),
            (std::vector<std::string>{"mkdir Zeta", "mkdir a", "copy a/b", "copy a.txt", "link ln",
                                      "mkdir real", "copy real/inside"}));
  // Three files and the link; folders are steps but are not counted.
  EXPECT_EQ(plan->FilesToAct, 4);
  EXPECT_EQ(plan->BytesToCopy, 2 + 3 + 4);  // a link is made, not copied
  EXPECT_EQ(plan->New, 4);
  EXPECT_FALSE(exists(out / "new"));
}

TEST(PlanTest, ExcludedEntriesAreLeftOutAndCounted) {
  TempDir src, dst;
  src.file("a/node_modules/x", "1");
  src.file("a/node_modules.txt", "1");
  src.file("AppData/Local/Temp/t", "1");
  src.file("AppData/Local/keep", "1");
  dst.file("AppData/Local/Temp/cache", "kept");
  dst.file("node_modules/m", "kept");
  Options o;
  // A bare name matches at any depth, as in a/node_modules, but only as a whole name, so
  // node_modules.txt is copied. A pattern with slashes is a path from the root.
  o.Excludes = {"node_modules", "AppData/Local/Temp"};
  o.DeleteStale = true;
  auto plan = planOf(src.path(), dst.path(), o);
  EXPECT_EQ(stepsOf(*plan),
            (std::vector<std::string>{"keepdir AppData", "keepdir AppData/Local",
                                      "copy AppData/Local/keep", "mkdir a",
                                      "copy a/node_modules.txt"}));
  // Counted once for each excluded folder in the source, not for the files in it. The excluded
  // folders in the destination get no remove step, even with DeleteStale.
  EXPECT_EQ(plan->Excluded, 2);
}

// One entry in each state a destination can be found in, against what the source holds.
TEST(PlanTest, EachEntryAgainstWhatTheDestinationHolds) {
  TempDir src, dst;
  struct Case {
    std::string rel;
    std::function<void()> make;  // both sides
    std::vector<std::string> want, wantWithDelete;
  };
  // Makes both sides equal in content and time, so that the one thing a case changes afterwards is
  // the only difference the plan can see.
  auto same = [&](const std::string& rel, const std::string& content) {
    src.file(rel, content);
    dst.file(rel, content);
    setMtime(src / rel, 1000, 5);
    setMtime(dst / rel, 1000, 5);
  };
  // "longer" sets its time again after the rewrite, so only the size differs; "newer" differs by a
  // single nanosecond. A file over a folder is refused unless DeleteStale is on, since making room
  // would delete what the folder holds. Leftover temporary files go in both modes.
  std::vector<Case> cases = {
      {"same", [&] { same("same", "x"); }, {"leave same"}, {"leave same"}},
      {"longer", [&] { same("longer", "x"); src.file("longer", "xx"); setMtime(src / "longer", 1000, 5); },
       {"replace longer"}, {"replace longer"}},
      {"newer", [&] { same("newer", "x"); setMtime(src / "newer", 1000, 6); }, {"replace newer"},
       {"replace newer"}},
      {"mode", [&] { same("mode", "x"); ::chmod((src / "mode").c_str(), 0600); }, {"mode mode"},
       {"mode mode"}},
      {"stale", [&] { dst.file("stale/deep", "12345"); }, {}, {"remove stale"}},
      {"temp", [&] { dst.file(".kelvo-tmp-leftover", "x"); }, {"temp .kelvo-tmp-leftover"},
       {"temp .kelvo-tmp-leftover"}},
      {"file-over-folder", [&] { src.file("ff", "f"); dst.file("ff/inner", "i"); }, {"refuse ff"},
       {"replace ff"}},
      // The folder's own files are planned too, though a file stands there now.
      {"folder-over-file", [&] { src.file("fo/inner", "i"); dst.file("fo", "f"); },
       {"mkdir fo", "copy fo/inner"}, {"mkdir fo", "copy fo/inner"}},
      {"link-same", [&] { src.link("ls", "t"); dst.link("ls", "t"); setMtime(src / "ls", 7, 0); setMtime(dst / "ls", 7, 0); },
       {"leave ls"}, {"leave ls"}},
      {"link-moved", [&] { src.link("lm", "t2"); dst.link("lm", "t1"); setMtime(src / "lm", 7, 0); setMtime(dst / "lm", 7, 0); },
       {"replace lm"}, {"replace lm"}},
  };
  for (Case& c : cases) {
    // A source that is not empty: an empty one never empties the backup.
    same("~anchor", "a");
    c.make();
    // Planning writes nothing, so the second pass finds the same state as the first and make need
    // not run again.
    for (bool del : {false, true}) {
      Options o;
      o.DeleteStale = del;
      std::vector<std::string> steps = stepsOf(*planOf(src.path(), dst.path(), o));
      std::erase(steps, "leave ~anchor");
      EXPECT_EQ(steps, del ? c.wantWithDelete : c.want) << c.rel << " delete=" << del;
    }
    // Both folders are emptied and made anew, or the entries of one case would turn up in the plan
    // of the next.
    test::removeTree(src.path());
    test::removeTree(dst.path());
    ::mkdir(src.path().c_str(), 0755);
    ::mkdir(dst.path().c_str(), 0755);
  }
}

TEST(PlanTest, RemovalsAreWhatTheUserConfirms) {
  TempDir src, dst;
  src.file("keep", "k");
  src.file("was-folder", "now a file");
  dst.file("keep", "k");
  dst.file("gone/a", "123");
  dst.file("gone/b", "45");
  dst.file("was-folder/inner", "6789");
  // Newer at the source, whatever the clock: files written within one tick share a time, and left
  // to chance "keep" was copied or not.
  setMtime(src / "keep", 1000, 6);
  setMtime(dst / "keep", 1000, 5);
  Options o;
  o.DeleteStale = true;
  auto plan = planOf(src.path(), dst.path(), o);
  std::vector<std::string> removals;
  // Removals holds positions in Steps, not steps of its own.
  for (size_t i : plan->Removals) removals.emplace_back(plan->Steps[i].rel);
  // A folder that goes is listed once, without its files. "was-folder" is listed too, although its
  // step is a replace, because its old content is lost.
  EXPECT_EQ(removals, (std::vector<std::string>{"gone", "was-folder"}));
  EXPECT_EQ(plan->RemoveBytes, 3 + 2 + 4);
  Stats planned = PlannedStats(*plan);
  // Only "gone" counts as removed; the replaced "was-folder" counts as a copy, together with
  // "keep".
  EXPECT_EQ(planned.Removed, 1);
  EXPECT_EQ(planned.Copied, 2);
}

TEST(PlanTest, OneThreadOrTwoGiveTheSamePlanAndTheSameDestination) {
  TempDir src, a, b;
  for (int d = 0; d < 4; ++d) {
    for (int f = 0; f < 150; ++f) {
      // Sizes run from 0 to 6 bytes, so empty files such as f0 and f7 are among them.
      src.file("d" + std::to_string(d) + "/f" + std::to_string(f), std::string(f % 7, 'x'));
    }
    src.link("d" + std::to_string(d) + "/ln", "f1");
  }
  for (const TempDir* t : {&a, &b}) {
    // Seven bytes against the source's three, so this file is sure to be replaced whatever its
    // time.
    t->file("d0/f3", "changed");
    t->file("old/x", "stale");
  }
  std::vector<std::vector<std::string>> plans;
  for (const TempDir* t : {&a, &b}) {
    Options o;
    o.Threads = t == &a ? 1 : 2;
    o.DeleteStale = true;
    // The plan has to be taken before Mirror runs, which would leave nothing to do.
    plans.push_back(stepsOf(*planOf(src.path(), t->path(), o)));
    o.Src = src.path();
    o.Dst = t->path();
    MirrorResult r = Mirror(o);
    ASSERT_FALSE(r.err);
    // All 600 files, with the replaced d0/f3 among them; the four links are not copies.
    EXPECT_EQ(r.stats.Copied, 4 * 150);
  }
  EXPECT_EQ(plans[0], plans[1]);
  // The lists hold modes and exact times, for folders too, so both runs must leave the same folder
  // times as well as the same files.
  EXPECT_EQ(describeTree(a.path()), describeTree(b.path()));
}

TEST(PlanTest, CancelledBeforeAnythingIsRead) {
  TempDir src, dst;
  src.file("x");
  Options o;
  o.Src = src.path();
  o.Dst = dst.path();
  o.Cancel.cancel();
  PlanResult r = MakePlan(o);
  EXPECT_TRUE(base::isError(r.err, base::cancelledError()));
  // A cancelled call gives no plan at all, not a partial one.
  EXPECT_FALSE(r.plan);
}

}  // namespace
}  // namespace kelvo::backup
