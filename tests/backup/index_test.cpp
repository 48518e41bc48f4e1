/*
 * Builds small source trees in temporary folders, walks them with index() and checks the outcome:
 * the order of the entries, the file and byte totals, what exclusions leave out and the error of a
 * cancelled walk. rels() reduces an index to its relative paths, so order and content are compared
 * in one expectation. buildSet() is called before contains() is asked anything.
 */
#include <gtest/gtest.h>

#include "backup/internal.h"
#include "support/tempdir.h"

namespace kelvo::backup {
namespace {

using test::TempDir;

std::vector<std::string> rels(const Index& idx) {
  std::vector<std::string> out;
  for (const srcEntry& e : idx.entries) out.emplace_back(e.rel);
  return out;
}

TEST(IndexTest, WalkOrderAndTotals) {
  TempDir t;
  t.dir("Zeta");
  t.file("a/b", "12");
  t.file("a.txt", "345");
  t.file("real/inside", "6789");
  t.link("ln", "real");
  auto idx = index(t.path(), excluder({}), {});
  ASSERT_TRUE(idx.has_value());
  // Siblings go in byte order, so "Zeta" precedes "a". A folder's contents follow it at once:
  // "a/b" comes before "a.txt", although '.' (0x2E) is less than '/' (0x2F) in a plain string
  // sort.
  EXPECT_EQ(rels(**idx),
            (std::vector<std::string>{"Zeta", "a", "a/b", "a.txt", "ln", "real", "real/inside"}));
  const srcEntry& ln = (*idx)->entries[4];
  EXPECT_TRUE(ln.link);
  EXPECT_EQ(ln.info.size, 4);  // the link's own size: the length of "real"
  // The link counts as a file, folders do not: a/b, a.txt, ln and real/inside.
  EXPECT_EQ((*idx)->totalFiles, 4);
  EXPECT_EQ((*idx)->totalBytes, 2 + 3 + 4 + 4);
  (*idx)->buildSet();
  EXPECT_TRUE((*idx)->contains("a/b"));
  EXPECT_FALSE((*idx)->contains("a/c"));
}

TEST(IndexTest, ExclusionsPruneAndEmptySourcesCountNothing) {
  TempDir t;
  t.file("a/node_modules/x", "1");
  t.file("a/node_modules.txt", "1");
  t.file("AppData/Local/Temp/t", "1");
  t.file("AppData/Local/keep", "1");
  auto idx = index(t.path(), excluder({"node_modules", "AppData/Local/Temp"}), {});
  // AppData/Local stays because only its child Temp is excluded.
  EXPECT_EQ(rels(**idx), (std::vector<std::string>{"AppData", "AppData/Local", "AppData/Local/keep",
                                                   "a", "a/node_modules.txt"}));
  EXPECT_EQ((*idx)->totalFiles, 2);

  TempDir empty;
  empty.dir("only/dirs");
  auto none = index(empty.path(), excluder({}), {});
  EXPECT_EQ((*none)->entries.size(), 2u);
  EXPECT_EQ((*none)->totalFiles + (*none)->totalBytes, 0);
}

TEST(IndexTest, CancelBeforeAnythingIsRecorded) {
  TempDir t;
  t.file("x");
  base::CancelToken cancelled;
  cancelled.cancel();
  auto idx = index(t.path(), excluder({}), cancelled);
  ASSERT_FALSE(idx.has_value());
  EXPECT_TRUE(base::isError(idx.error(), ErrCancelled));
}

}  // namespace
}  // namespace kelvo::backup
