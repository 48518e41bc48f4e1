/*
 * Checks the matching behind exclusions at two levels: globMatch() tests one pattern against one
 * string, and excluder tests a list of patterns against a relative path. The excluder tries a
 * pattern on the whole path and on its components, so a bare name applies at any depth while a
 * pattern with slashes holds from the root only. The last test feeds it from junk::excludeNames(),
 * whose patterns must match the rule names literally.
 */
#include <gtest/gtest.h>

#include "backup/internal.h"
#include "junk/rules.h"

namespace kelvo::backup {
namespace {

TEST(GlobMatchTest, Syntax) {
  // Malformed patterns match nothing, not even themselves: an unclosed set, a range without an
  // end, a trailing backslash. Characters are compared as code points, not bytes: "?" takes all
  // three bytes of 件, and 日 (U+65E5) lies outside 文 to 斤 (U+6587 to U+65A4).
  struct Case {
    const char* pattern;
    const char* name;
    bool want;
  } cases[] = {
      {"*.log", "a.log", true},
      {"*.log", "dir/a.log", false},  // * stays in one component
      {"a?c", "abc", true},
      {"a?c", "a/c", false},
      {"[a-c]x", "bx", true},
      {"[^a-c]x", "bx", false},
      {"[^a-c]x", "dx", true},
      {"[abc", "a", false},
      {"[abc", "[abc", false},  // unclosed: matches nothing
      {"a\\*", "a*", true},
      {"a\\*", "ab", false},
      {"a\\", "a\\", false},
      {"[]a]", "]", false},
      {"[a-]", "a", false},
      {"", "", true},
      {"*", "", true},
      {"*/build", "app/build", true},
      {"*/build", "a/b/build", false},
      {"文?", "文件", true},
      {"[文-斤]", "日", false},
      {"[一-龥]", "日", true},
      {"library", "Library", false},
      {"**", "abc", true},
      {"*c", "abcabc", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(globMatch(c.pattern, c.name), c.want) << c.pattern << " " << c.name;
}

TEST(ExcluderTest, WholePathOrAnyComponent) {
  // The empty pattern must exclude nothing, as "plain" shows.
  excluder ex({"node_modules", "AppData/Local/Temp", "*.log", ""});
  struct Case {
    const char* rel;
    bool want;
  } cases[] = {
      {"a/node_modules", true},     {"a/node_modules/x", true}, {"a/node_modules.txt", false},
      {"AppData/Local/Temp", true}, {"AppData/Local", false},   {"x/AppData/Local/Temp", false},
      {"deep/er/run.log", true},    {"plain", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ex.match(c.rel), c.want) << c.rel;
  EXPECT_FALSE(excluder({}).match("anything"));
}

// A rule's name is the literal name the scan matches, also when a backup leaves junk out.
TEST(ExcluderTest, JunkRuleNamesExcludeExactlyTheEntriesOfThatName) {
  // Glob characters in a name have to come out escaped: a raw "*.txt" would also exclude
  // notes.txt, and a raw "d?" would take "da". The name with a slash and the rule with a non-empty
  // third field exclude nothing here.
  std::vector<junk::Rule> rules{{"*.txt", junk::KindFile, {}},
                                {"*", junk::KindFile, {}},
                                {"d?", junk::KindDir, {}},
                                {"[ab]", junk::KindDir, {}},
                                {"back\\slash", junk::KindDir, {}},
                                {"a/b", junk::KindDir, {}},
                                {"dist", junk::KindDir, {"package.json"}}};
  excluder ex(junk::excludeNames(rules));
  struct Case {
    const char* rel;
    bool want;
  } cases[] = {
      {"*.txt", true}, {"notes.txt", false},  {"dir/*.txt", true},  {"*", true},
      {"docs", false}, {"d?", true},          {"da", false},        {"[ab]", true},
      {"a", false},    {"back\\slash", true}, {"backslash", false}, {"a/b", false},
      {"dist", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ex.match(c.rel), c.want) << c.rel;
  EXPECT_EQ(junk::excludeNames(junk::Builtin()).back(), ".DS_Store");
}

}  // namespace
}  // namespace kelvo::backup
