// Names that are not valid UTF-8 reach scripts exactly: every JSON output carries their bytes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/cli_support.h"
#include "support/drive_image.h"

namespace kelvo::test {
namespace {

using nlohmann::json;

const std::string kBad = "caf\xe9\xff";    // Latin-1 and a byte that is never UTF-8
const std::string kOther = "caf\xe9\xfe";  // prints the same as kBad once replaced

TEST_F(CliTest, ScanJsonNamesTheRealEntries) {
  TempDir t;
  t.file(kBad + "/node_modules/x", "1");
  t.file(kOther + "/node_modules/y", "22");
  t.file("plain/node_modules/z", "333");
  CliRun r = runCli({"scan", "--json", t.path()}, env);
  ASSERT_EQ(r.status, 0) << r.err;
  json doc = json::parse(r.out);
  ASSERT_EQ(doc.size(), 3u);
  EXPECT_EQ(doc[0]["path"], t / "plain/node_modules");
  EXPECT_FALSE(doc[0].contains("path_b64"));  // valid names as before
  EXPECT_EQ(doc[1]["path"], doc[2]["path"]);  // the text alone cannot tell them apart
  EXPECT_EQ(exactName(doc[1], "path"), t / kOther + "/node_modules");
  EXPECT_EQ(exactName(doc[2], "path"), t / kBad + "/node_modules");
  EXPECT_TRUE(exists(exactName(doc[2], "path") + "/x"));
  CliRun table = runCli({"scan", t.path()}, env);
  EXPECT_NE(table.out.find(kBad), std::string::npos);  // the table prints the bytes as they are
}

TEST_F(CliTest, TrashJsonNamesWhereTheItemWent) {
  home.file(kBad, "x");
  CliRun r = runCli({"trash", "--json", home / kBad}, env);
  ASSERT_EQ(r.status, 0) << r.err;
  json doc = json::parse(r.out);
  ASSERT_EQ(doc.size(), 1u);
  EXPECT_EQ(exactName(doc[0], "path"), home / kBad);
  std::string trashed = exactName(doc[0], "trashed");
  EXPECT_EQ(readFile(trashed), "x");
  EXPECT_TRUE(doc[0].contains("trashed_b64"));
#ifndef KELVO_PLATFORM_DARWIN
  EXPECT_TRUE(exists(exactName(doc[0], "info")));
#endif
}

TEST_F(CliTest, MirrorJsonNamesWhatItWouldCopy) {
  TempDir src, dst;
  src.file(kBad, "1");
  src.file("ok", "2");
  CliRun r = runCli({"mirror", "--dry-run", "--json", src.path(), dst / "out"}, env);
  ASSERT_EQ(r.status, 0) << r.err;
  json plan = json::parse(r.out);
  ASSERT_EQ(plan["copy"].size(), 2u);
  ASSERT_EQ(plan["copy_b64"].size(), 2u);  // the whole list, in the same order
  for (size_t i = 0; i < 2; ++i) {
    std::string name = fromBase64(plan["copy_b64"][i]);
    EXPECT_TRUE(exists(src / name)) << name;
    EXPECT_EQ(name == "ok", plan["copy"][i] == "ok");
  }
  EXPECT_FALSE(plan.contains("folders_b64"));
}

TEST_F(CliTest, HistoryAndRestoreJsonNameTheRealEntries) {
  TempDir src, dst, to;
  src.file(kBad, "old");
  const std::string backup = dst / "out";
  ASSERT_EQ(runCli({"mirror", src.path(), backup}, env).status, 0);
  src.file(kBad, "newer");
  ASSERT_EQ(runCli({"mirror", src.path(), backup}, env).status, 0);
  CliRun listed = runCli({"history", "--json", "--path", kBad, backup}, env);
  ASSERT_EQ(listed.status, 0) << listed.err;
  json versions = json::parse(listed.out);
  ASSERT_EQ(versions.size(), 2u);
  EXPECT_EQ(exactName(versions[1], "path"), kBad);
  CliRun r = runCli({"restore", "--json", "--version", versions[1]["version"], backup,
                     exactName(versions[1], "path"), "--to", to.path()},
                    env);
  ASSERT_EQ(r.status, 0) << r.err;
  json items = json::parse(r.out);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(exactName(items[0], "path"), kBad);
  EXPECT_TRUE(items[0].contains("restored_b64"));
  EXPECT_EQ(readFile(exactName(items[0], "restored")), "old");
}

// A volume whose mount point is not UTF-8, mounted in a mount namespace of the command's own, so
// that nothing else on the machine sees it. Needs root.
TEST_F(CliTest, DrivesJsonNamesTheMountPoint) {
#ifdef KELVO_PLATFORM_DARWIN
  GTEST_SKIP() << "the macOS layer lists /Volumes, which is not made here";
#endif
  // A disk, not a tmpfs: virtual file systems are no backup drives.
  DriveImage disk(DriveImage::Kind::Ext4, 8);
  if (!disk.skipReason.empty()) GTEST_SKIP() << disk.skipReason;
  disk.unmount();
  const std::string point = "/mnt/" + kBad;
  CliOptions opts;
  opts.env = env;
  opts.inChild = [&] {
    return ::unshare(CLONE_NEWNS) == 0 &&
           ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount("tmpfs", "/mnt", "tmpfs", 0, "size=1m") == 0 &&
           ::mkdir(point.c_str(), 0755) == 0 &&
           ::mount(disk.device.c_str(), point.c_str(), "ext4", 0, nullptr) == 0;
  };
  CliRun r = runCli({"drives", "--json"}, opts);
  if (r.status == 125) GTEST_SKIP() << "no mount namespace here";
  ASSERT_EQ(r.status, 0) << r.err;
  json doc = json::parse(r.out);
  bool found = false;
  for (const json& d : doc) found = found || exactName(d, "path") == point;
  EXPECT_TRUE(found) << r.out;
}

}  // namespace
}  // namespace kelvo::test
