#include "backup/stored_name.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace kelvo::backup {
namespace {

const std::string kFat = "\"*:<>?\\|\x01\x1f";

TEST(StoredNameTest, HidesWhatTheDriveRefusesAndGivesItBack) {
  struct Case {
    std::string own, refused;
    Letters letters;
    std::string stored;
    bool notUtf8 = true;
  };
  const Case cases[] = {
      {"notes.txt", kFat, Letters::AsTheyAre, "notes.txt"},
      {"a:b", kFat, Letters::AsTheyAre, "a%3Ab"},
      {"what?*<>|\"\\", kFat, Letters::AsTheyAre, "what%3F%2A%3C%3E%7C%22%5C"},
      {"tab\x01", kFat, Letters::AsTheyAre, "tab%01"},
      {"ends. ", kFat, Letters::AsTheyAre, "ends%2E%20"},
      {"...", kFat, Letters::AsTheyAre, "%2E%2E%2E"},
      {".hidden", kFat, Letters::AsTheyAre, ".hidden"},
      // Nothing to hide where the drive refuses nothing: trailing dots stay.
      {"a:b.", "", Letters::AsTheyAre, "a:b."},
      {"Dir", kFat, Letters::Apart, "%44%69%72"},
      {"dir-2", "", Letters::Apart, "%64%69%72-2"},
      // A "%" that would read as a stand-in stands as one itself; others stay.
      {"100%3A", kFat, Letters::AsTheyAre, "100%253A"},
      {"My%20File.pdf", kFat, Letters::AsTheyAre, "My%20File.pdf"},
      {"end%20", kFat, Letters::AsTheyAre, "end%2520"},
      {"end%20 ", "", Letters::AsTheyAre, "end%2520 "},
      {"100%", kFat, Letters::AsTheyAre, "100%"},
      {"%3a", kFat, Letters::AsTheyAre, "%3a"},
      {"%4A", kFat, Letters::Apart, "%254%41"},
      // Bytes that are no character go too, where the drive keeps names as UTF-16.
      {"\xe6\x96\x87:\xff", kFat, Letters::AsTheyAre, "\xe6\x96\x87%3A%FF"},
      {"\xe6\x96\x87:\xff", kFat, Letters::AsTheyAre, "\xe6\x96\x87%3A\xff", false},
      {"cut\xe6\x96", "", Letters::AsTheyAre, "cut%E6%96"},
      {"\xc0\xaf\xed\xa0\x80", "", Letters::AsTheyAre, "%C0%AF%ED%A0%80"},  // overlong, surrogate
      {"\xf0\x9f\x98\x80.txt", "", Letters::AsTheyAre, "\xf0\x9f\x98\x80.txt"},
      {"%E6%96%87.pdf", "", Letters::AsTheyAre, "%25E6%2596%2587.pdf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.own);
    EXPECT_EQ(storedName(c.own, {c.refused, c.notUtf8}, c.letters), c.stored);
    EXPECT_EQ(ownName(c.stored), c.own);
  }
}

// Every name of a small alphabet rich in the characters that matter comes back as it was, and
// no two names are held under one.
TEST(StoredNameTest, EveryNameComesBackAndNoTwoShareAStoredName) {
  const std::string alphabet = "%2E0A a.:\xe6\x96\x87";
  std::vector<std::string> names{""};
  for (int len = 1; len <= 4; ++len) {
    std::vector<std::string> longer;
    for (const std::string& n : names) {
      if (static_cast<int>(n.size()) != len - 1) continue;
      for (char c : alphabet) longer.push_back(n + c);
    }
    names.insert(names.end(), longer.begin(), longer.end());
  }
  for (Letters letters : {Letters::AsTheyAre, Letters::Apart}) {
    for (const Refusals& refused : {Refusals{kFat, true}, Refusals{"", false}, Refusals{"", true}}) {
      std::map<std::string, std::string> seen;
      for (const std::string& n : names) {
        if (n.empty()) continue;
        std::string stored = storedName(n, refused, letters);
        ASSERT_EQ(ownName(stored), n) << "stored as " << stored;
        auto [it, added] = seen.emplace(stored, n);
        ASSERT_TRUE(added) << n << " and " << it->second << " both stored as " << stored;
      }
    }
  }
}

TEST(StoredNameTest, APathComesBackPartByPart) {
  EXPECT_EQ(ownName("a%3Ab/c%2E/%44ir"), "a:b/c./Dir");
  EXPECT_EQ(ownName("x%20/y"), "x /y");
  EXPECT_EQ(ownName("x%20y/z"), "x%20y/z");
}

}  // namespace
}  // namespace kelvo::backup
