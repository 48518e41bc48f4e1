#include "junk/rules.h"

#include <gtest/gtest.h>

#include "support/tempdir.h"

namespace kelvo::junk {
namespace {

using test::TempDir;

TEST(RulesTest, BuiltinTableInPriorityOrderAndIndependent) {
  std::vector<Rule> a = Builtin();
  ASSERT_EQ(a.size(), 17u);
  EXPECT_EQ(a.front().Name, "node_modules");
  EXPECT_EQ(a[12], (Rule{"dist", KindDir, {"package.json", "pyproject.toml", "setup.py"}}));
  EXPECT_EQ(a[14], (Rule{"target", KindDir, {"Cargo.toml"}}));
  EXPECT_EQ(a.back(), (Rule{".DS_Store", KindFile, {}}));
  a.push_back({"x", KindDir, {}});
  a[0].Markers.push_back("m");
  std::vector<Rule> b = Builtin();
  EXPECT_EQ(b.size(), 17u);
  EXPECT_TRUE(b[0].Markers.empty());
}

TEST(RulesTest, HasMarkerLooksBesideTheCandidate) {
  TempDir t;
  t.file("py/setup.py");
  t.dir("dirmarker/package.json");
  t.file("linked/real.toml");
  t.link("linked/Cargo.toml", "real.toml");
  t.link("dangling/Cargo.toml", "missing.toml");
  t.file("inside/dist/package.json");
  const Rule dist = Builtin()[12];
  const Rule target = Builtin()[14];
  struct Case {
    const Rule& rule;
    std::string dir;
    bool want;
  } cases[] = {
      {dist, t / "py", true},
      {dist, t / "dirmarker", true},                   // any kind of entry counts
      {target, t / "linked", true},                    // a link to an existing file counts
      {target, t / "dangling", false},                 // a dangling one does not
      {dist, t / "inside", false},                     // a marker inside the candidate does not
      {Rule{"x", KindDir, {}}, "/nonexistent", true},  // no markers: nothing is queried
      {Rule{"x", KindDir, {""}}, t / "py", true},      // the empty marker names the folder
      {Rule{"x", KindDir, {"sub/setup.py"}}, t.path(), false},
      {Rule{"x", KindDir, {"py/setup.py"}}, t.path(), true},
  };
  for (const Case& c : cases) EXPECT_EQ(c.rule.HasMarker(c.dir), c.want) << c.dir;
}

}  // namespace
}  // namespace kelvo::junk
