/*
 * Runs kelvo-cli through runCli and checks three things: the exit status, the text or JSON it
 * prints, and what is on disk afterwards. Each test passes the environment of its own temporary
 * home, so settings and Trash stay inside it. Runs within a test affect one another through files,
 * namely the settings file, the Trash and the history kept in a backup, so the order of the
 * commands matters. Tests that need a mounted drive skip themselves where one cannot be had.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <ctime>
#include <nlohmann/json.hpp>

#include "cli/cli_support.h"
#include "support/drive_image.h"

namespace kelvo::test {
namespace {

using nlohmann::json;

TEST_F(CliTest, ScanJsonListsFindsLargestFirst) {
  TempDir t;
  t.file("a/node_modules/x", std::string(10, 'x'));
  t.file("b/__pycache__/y", std::string(20, 'y'));
  // The byte 0xff cannot occur in UTF-8. It sits below the find, so the find's own path stays
  // plain text and its item has the same five keys as the others.
  t.file("c/node_modules/\xff-bad-name", "1");
  CliRun r = runCli({"scan", "--json", t.path()}, env);
  ASSERT_EQ(r.status, 0) << r.err;
  json doc = json::parse(r.out);
  ASSERT_EQ(doc.size(), 3u);
  EXPECT_EQ(doc[0]["path"], t / "b/__pycache__");
  EXPECT_EQ(doc[0]["rule"], "__pycache__");
  EXPECT_EQ(doc[0]["size"], 20);
  EXPECT_EQ(doc[0]["files"], 1);
  for (const json& item : doc) EXPECT_EQ(item.size(), 5u);
}

TEST_F(CliTest, ScanTellsTheNewestChangeAndKeepsOnlyOldFindsOnRequest) {
  TempDir t;
  t.file("old/node_modules/x", "1");
  t.file("new/node_modules/y", "2");
  const int64_t daysAgo40 = static_cast<int64_t>(std::time(nullptr)) - 40 * 86400;
  // Access and modification time, in that order, for utimensat.
  struct timespec old[2] = {{daysAgo40, 0}, {daysAgo40, 0}};
  // The times are set once the files exist, because creating x also gave node_modules a current
  // time. Both are aged, so that nothing in the find is newer than 40 days.
  for (const char* p : {"old/node_modules/x", "old/node_modules"}) {
    ::utimensat(AT_FDCWD, (t / p).c_str(), old, AT_SYMLINK_NOFOLLOW);
  }
  json all = json::parse(runCli({"scan", "--json", t.path()}, env).out);
  ASSERT_EQ(all.size(), 2u);
  // Both finds hold one byte, so their order is left open and the old one is looked up by path.
  for (const json& item : all) {
    if (item["path"] == t / "old/node_modules") {
      EXPECT_EQ(item["modified"], daysAgo40);
    }
  }
  // 40 days is past the limit of 30, while the find made just now is not.
  json old30 = json::parse(runCli({"scan", "--json", "--older-than", "30", t.path()}, env).out);
  ASSERT_EQ(old30.size(), 1u);
  EXPECT_EQ(old30[0]["path"], t / "old/node_modules");
  EXPECT_EQ(runCli({"scan", "--older-than", "soon", t.path()}, env).status, 64);
}

TEST_F(CliTest, ScanRootsThatAreLinksOrMissing) {
  TempDir t;
  t.file("p/node_modules/x", "1");
  std::string linked = t.link("pl", t / "p");
  json doc = json::parse(runCli({"scan", "--json", linked}, env).out);
  ASSERT_EQ(doc.size(), 1u);
  // A root that is a link is followed, but the find is reported under the link's name, not under
  // the folder it points to.
  EXPECT_EQ(doc[0]["path"], linked + "/node_modules");
  std::vector<std::string> linkedHome = env;
  // Comes after the fixture's own HOME entry, and the test relies on the later one counting. The
  // fixture's home is empty, so one find shows that the linked folder was scanned.
  linkedHome.push_back("HOME=" + linked);
  EXPECT_EQ(json::parse(runCli({"scan", "--json"}, linkedHome).out).size(), 1u);
  // Given, or the home folder by default: either is said when it is gone, in the words of the
  // rest, never listed as holding nothing.
  std::vector<std::string> goneHome = env;
  // The slash binds tighter than the plus, so the path is joined first and then appended to the
  // text. Other messages in these tests are built in the same way.
  goneHome.push_back("HOME=" + t / "gone-home");
  struct Case {
    std::vector<std::string> args, env;
    std::string root;
  } cases[] = {{{"scan", t / "nope"}, env, t / "nope"},
               {{"scan"}, goneHome, t / "gone-home"},
               {{"scan", "--json"}, goneHome, t / "gone-home"}};
  for (const Case& c : cases) {
    CliRun missing = runCli(c.args, c.env);
    EXPECT_EQ(missing.status, 1) << c.root;
    EXPECT_EQ(missing.err, "kelvo-cli scan: 无法扫描 " + c.root + "：文件或目录不存在\n");
    EXPECT_EQ(missing.out, "");
  }
}

// As the window does, the command says that it skipped folders it could not read (root reads
// every folder: the command runs as nobody).
TEST_F(CliTest, ScanSaysItSkippedUnreadableFolders) {
  TempDir t;
  ::chmod(t.path().c_str(), 0755);
  t.file("open/node_modules/x", "1");
  t.file("locked/node_modules/x");
  ::chmod((t / "locked").c_str(), 0);
  CliOptions nobody;
  nobody.env = env;
  if (::geteuid() == 0) {
    // The group is changed first: once setuid has given up root, setgid would be refused. A
    // failure of either makes the hook return false.
    nobody.inChild = [] { return ::setgid(65534) == 0 && ::setuid(65534) == 0; };
  }
  // Both runs finish while the folder is locked, and its mode is put back before the checks, so
  // that an ordinary user can remove the folder afterwards.
  CliRun table = runCli({"scan", t.path()}, nobody);
  CliRun asJson = runCli({"scan", "--json", t.path()}, nobody);
  ::chmod((t / "locked").c_str(), 0755);
  // Skipping is no failure: the status stays 0 and the notice goes to stderr, where it cannot
  // spoil the JSON.
  for (const CliRun& r : {table, asJson}) {
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "kelvo-cli scan: 有 1 个文件夹无法读取，已跳过。\n");
  }
  EXPECT_NE(table.out.find("\n发现 1 项，共 "), std::string::npos) << table.out;
  EXPECT_EQ(json::parse(asJson.out).size(), 1u);
}

TEST_F(CliTest, ScanUsesTheCustomRulesOfTheSettingsFile) {
  // Written before the scan because the command reads the file when it runs; it is found through
  // the XDG_CONFIG_HOME or HOME in env.
  settings(R"({"custom_rules": [{"name": "obj", "kind": 0}]})");
  TempDir t;
  t.file("p/obj/o.o", "1");
  json doc = json::parse(runCli({"scan", "--json", t.path()}, env).out);
  ASSERT_EQ(doc.size(), 1u);
  EXPECT_EQ(doc[0]["rule"], "obj");
}

TEST_F(CliTest, TrashMovesEachPathAndReportsFailures) {
  home.file("a/x", "1");
  home.file("b");
  // The missing path stands in the middle to show that a failure does not stop the ones after it.
  // The status is 1 even though two of three were moved.
  CliRun r = runCli({"trash", home / "a", home / "missing", home / "b"}, env);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(home / "missing"), std::string::npos) << r.err;
#ifdef KELVO_PLATFORM_DARWIN
  EXPECT_TRUE(exists(home / ".Trash/a/x"));
  EXPECT_TRUE(exists(home / ".Trash/b"));
#else
  EXPECT_TRUE(exists(home / ".local/share/Trash/files/a/x"));
  EXPECT_TRUE(exists(home / ".local/share/Trash/info/b.trashinfo"));
#endif
  EXPECT_FALSE(exists(home / "b"));
  home.file("c");
  EXPECT_EQ(runCli({"trash", home / "c"}, env).status, 0);
}

TEST_F(CliTest, TrashJsonTellsWhereEachPathWent) {
  home.file("a/x", "1");
  CliRun r = runCli({"trash", "--json", home / "a", home / "missing"}, env);
  EXPECT_EQ(r.status, 1);
  json doc = json::parse(r.out);
  // One item per path in the order given: a moved one carries trashed, a failed one carries error.
  ASSERT_EQ(doc.size(), 2u);
  EXPECT_EQ(doc[0]["path"], home / "a");
  EXPECT_TRUE(exists(doc[0]["trashed"].get<std::string>() + "/x"));
  EXPECT_TRUE(doc[1].contains("error"));
}

TEST_F(CliTest, TrashPurgeMovesThenRemovesFromTheTrashAndTellsWhatWasFreed) {
  home.file("p/node_modules/x", std::string(5000, 'x'));
  home.file("older", "o");
  // Puts an unrelated item in the Trash beforehand, to show that a purge removes what this command
  // moved and leaves the rest.
  ASSERT_EQ(runCli({"trash", home / "older"}, env).status, 0);
  CliRun r = runCli({"trash", "--purge", "--json", home / "p/node_modules/", home.path()}, env);
  EXPECT_EQ(r.status, 1) << r.err;
  json doc = json::parse(r.out);
  ASSERT_EQ(doc.size(), 2u);
  // The path is echoed as it was typed, with its trailing slash.
  EXPECT_EQ(doc[0]["path"], home / "p/node_modules/");
  EXPECT_GE(doc[0]["freed"].get<int64_t>(), 0);
  EXPECT_FALSE(exists(doc[0]["trashed"].get<std::string>()));
  EXPECT_FALSE(exists(home / "p/node_modules"));
  EXPECT_TRUE(doc[1].contains("error"));  // the home folder itself is refused
  EXPECT_FALSE(doc[1].contains("trashed"));
#ifdef KELVO_PLATFORM_DARWIN
  EXPECT_TRUE(exists(home / ".Trash/older"));
#else
  EXPECT_TRUE(exists(home / ".local/share/Trash/files/older"));
#endif
}

TEST_F(CliTest, DrivesJsonIsAnArrayOfVolumes) {
  CliRun r = runCli({"drives", "--json"}, env);
  ASSERT_EQ(r.status, 0) << r.err;
  json doc = json::parse(r.out);
  ASSERT_TRUE(doc.is_array());
  // An empty array passes too, as a machine may have no volume to list.
  for (const json& d : doc) {
    EXPECT_EQ(d.size(), 7u);
    EXPECT_TRUE(d["total"].is_number_unsigned());
    EXPECT_TRUE(d["uuid"].is_string());
  }
  EXPECT_EQ(runCli({"drives"}, env).status, 0);
}

TEST_F(CliTest, MirrorExitStatusTellsTheOutcome) {
  TempDir src, dst;
  src.file("a/b.txt", "hi");
  src.file("proj/node_modules/x", "junk");
  CliRun r = runCli({"mirror", "--exclude-junk", "--json", src.path(), dst / "out"}, env);
  ASSERT_EQ(r.status, 0) << r.err;
  json stats = json::parse(r.out);
  EXPECT_EQ(stats["copied"], 1);
  EXPECT_EQ(stats["bytes"], 2);
  EXPECT_EQ(stats["removed"], 0);
  EXPECT_EQ(stats["excluded"], 1);  // node_modules, with all it holds
  EXPECT_EQ(stats["kept"], 0);
  EXPECT_EQ(stats["cancelled"], false);
  EXPECT_EQ(stats["skipped_links"], 0);
  EXPECT_EQ(stats["links_as_files"], 0);
  EXPECT_EQ(stats["names_apart"], 0);
  // Pins the number of keys, so a new figure in the stats needs a change here.
  EXPECT_EQ(stats.size(), 17u);
  EXPECT_FALSE(exists(dst / "out/proj/node_modules"));

  ::unlink((dst / "out/a/b.txt").c_str());
  // The copy has to be unlinked first to free its name. The blocker keeps the new folder from
  // being empty.
  dst.dir("out/a/b.txt/blocker");  // a folder where the source has a file
  // Without --exclude-junk the file in node_modules is now copied: its content "junk" is the 4 B
  // in the summary. Without --delete the folder stays in the way of b.txt, the one failure, and a
  // run that ends with failures gives 2.
  CliRun failed = runCli({"mirror", "--no-default-excludes", src.path(), dst / "out"}, env);
  EXPECT_EQ(failed.status, 2);
  // Failures first, by cause, with the first entries; then the summary.
  EXPECT_EQ(failed.out.rfind("备份完成，但有 1 项失败：\n"
                             "  目标位置是一个文件夹，只有开启删除选项时才会替换 1 项：\n"
                             "    a/b.txt\n"
                             "备份完成：复制 1 个文件（4 B），跳过 0 个未变化的文件，失败 1 个。\n",
                             0),
            0u)
      << failed.out;

  // The trailing slash must not hide that both are the same folder. The run is refused before it
  // starts, hence 1 and not 2.
  CliRun refused = runCli({"mirror", src.path(), src.path() + "/"}, env);
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("源目录和目标目录相同"), std::string::npos);
  // A destination that cannot be written: one error before anything starts, not a failure per
  // entry under a summary.
  if (::geteuid() == 0) {
    std::string ro = dst.dir("ro");
    // Root is not held back by permission bits, so a read-only mount is used to make the
    // destination unwritable.
    ASSERT_EQ(::mount("tmpfs", ro.c_str(), "tmpfs", MS_RDONLY, "size=1m"), 0);
    CliRun readOnly = runCli({"mirror", "--no-default-excludes", src.path(), ro + "/out"}, env);
    ::umount(ro.c_str());
    EXPECT_EQ(readOnly.status, 1);
    EXPECT_EQ(readOnly.err, "kelvo-cli mirror: 目标位置是只读的：" + ro + "/out\n");
    EXPECT_EQ(readOnly.out, "");
  }
}

TEST_F(CliTest, MirrorDryRunListsAndChangesNothing) {
  TempDir src, dst;
  src.file("a/f", "1");
  dst.file("out/old/y", "xy");
  CliRun r = runCli({"mirror", "--delete", "--dry-run", "--json", src.path(), dst / "out"}, env);
  ASSERT_EQ(r.status, 0) << r.err;
  json plan = json::parse(r.out);
  EXPECT_EQ(plan["copy"], json::array({"a/f"}));
  EXPECT_EQ(plan["folders"], json::array({"a"}));
  // A folder to be removed is listed once, without the files in it, but their bytes count: "xy"
  // makes 2.
  EXPECT_EQ(plan["remove"], json::array({"old"}));
  EXPECT_EQ(plan["remove_bytes"], 2);
  EXPECT_TRUE(exists(dst / "out/old/y"));
  EXPECT_FALSE(exists(dst / "out/a"));
}

// A user's mount folder of its own under /media and /run/media, taken away afterwards.
struct MediaFolders {
  // The process number keeps test runs at the same time out of each other's folders.
  std::string user = "kelvo-test-" + std::to_string(::getpid());
  std::string media = "/media/" + user, runMedia = "/run/media/" + user;
  // Set before the constructor's body creates the folders, so it tells whether /run/media was
  // there beforehand.
  bool madeRunMedia = !exists("/run/media");
  MediaFolders() {
    std::filesystem::create_directories(media);
    std::filesystem::create_directories(runMedia);
  }
  ~MediaFolders() {
    removeTree(media);
    // Takes /run/media away as a whole only if this object made it; otherwise just the test user's
    // folder in it goes.
    removeTree(madeRunMedia ? "/run/media" : runMedia);
  }
};

#ifdef KELVO_PLATFORM_DARWIN
constexpr bool kMediaFolders = false;  // volumes are found under /Volumes only
#else
constexpr bool kMediaFolders = true;
#endif

TEST_F(CliTest, TheRememberedBackupFindsItsDriveByUUIDWhereverItIsMounted) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a drive image needs root";
  if (!kMediaFolders) GTEST_SKIP() << "this layer has no UUIDs where it is built on Linux";
  // Declared before drive so that it is destroyed after it: the folders must not be removed while
  // the image may still be mounted there.
  MediaFolders places;
  // Gives the command the made-up user whose folders under /media and /run/media were just
  // created.
  env.push_back("USER=" + places.user);
  std::filesystem::create_directories(places.media + "/Backup");
  DriveImage drive(DriveImage::Kind::Ext4, 32, "Backup", places.media + "/Backup");
  if (!drive.skipReason.empty()) GTEST_SKIP() << drive.skipReason;
  TempDir src;
  src.file("docs/a.txt", "hello");

  CliRun none = runCli({"backup"}, env);
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.err.find("还没有记住的备份"), std::string::npos) << none.err;

  CliRun remembered = runCli({"backup", "--remember", src.path(), drive / "kelvo"}, env);
  ASSERT_EQ(remembered.status, 0) << remembered.err;
  EXPECT_NE(remembered.out.find("UUID " + drive.uuid()), std::string::npos) << remembered.out;

  CliRun first = runCli({"backup", "--json"}, env);
  ASSERT_EQ(first.status, 0) << first.err;
  // Had --remember already copied the file, this run would find it unchanged and copy nothing.
  EXPECT_EQ(json::parse(first.out)["copied"], 1);
  EXPECT_EQ(readFile(drive / "kelvo/docs/a.txt"), "hello");
  json in = json::parse(runCli({"backup", "--status", "--json"}, env).out);
  EXPECT_EQ(in["destination"], drive / "kelvo");
  EXPECT_EQ(in["drive"]["uuid"], drive.uuid());
  // The folder is stored relative to the drive's top, which is what lets the backup follow the
  // drive to another mount point.
  EXPECT_EQ(in["drive"]["folder"], "kelvo");
  EXPECT_EQ(in["connected"], true);

  // The mount folder remains as a plain folder on the system disk, so a backup that trusted the
  // old path would quietly succeed there.
  drive.unmount();
  CliRun absent = runCli({"backup"}, env);
  EXPECT_EQ(absent.status, 1);
  EXPECT_NE(absent.err.find("备份盘未连接"), std::string::npos) << absent.err;
  EXPECT_FALSE(exists(places.media + "/Backup/kelvo"));  // nothing written to the system disk
  CliRun out = runCli({"backup", "--status"}, env);
  EXPECT_NE(out.out.find("目标位置：" + drive / "kelvo" + "（未连接）\n备份盘：Backup（UUID " +
                         drive.uuid() + "），未连接\n"),
            std::string::npos)
      << out.out;
  // The attempt without the drive does not replace the last run: the status still shows the
  // earlier success.
  EXPECT_NE(out.out.find("上次备份：刚刚（成功），"), std::string::npos) << out.out;

  // Another parent folder and another name, so the UUID is what still identifies the drive.
  std::string other = places.runMedia + "/Backup1";
  std::filesystem::create_directories(other);
  ASSERT_TRUE(drive.mountAt(other));
  src.file("docs/b.txt", "again");
  CliRun second = runCli({"backup"}, env);
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.out.rfind("备份开始：" + src.path() + " → " + other + "/kelvo\n", 0), 0u)
      << second.out;
  EXPECT_EQ(readFile(other + "/kelvo/docs/b.txt"), "again");
}

TEST_F(CliTest, BackupStatusSaysWhatIsRememberedAndHowItsLastRunWent) {
  // Asking for the status with nothing remembered is an answer, not a failure: 0, where a plain
  // backup gives 1.
  CliRun none = runCli({"backup", "--status"}, env);
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.out,
            "还没有记住的备份：请先在窗口中点击“记住此备份”，或运行 kelvo-cli backup --remember "
            "源目录 目标位置\n自动备份：插入时\n从未备份\n");
  json noneJson = json::parse(runCli({"backup", "--status", "--json"}, env).out);
  EXPECT_EQ(noneJson["remembered"], false);
  EXPECT_TRUE(noneJson["source"].is_null());
  EXPECT_TRUE(noneJson["last_run"].is_null());
  EXPECT_EQ(noneJson["schedule"], "plug_in");

  TempDir src, dst;
  src.file("a.txt", "a");
  ASSERT_EQ(runCli({"backup", "--remember", src.path(), dst / "b"}, env).status, 0);
  // A destination in a temporary folder is remembered by its path alone, so no line about a drive
  // appears.
  EXPECT_EQ(
      runCli({"backup", "--status"}, env).out,
      "源目录：" + src.path() + "\n目标位置：" + (dst / "b") + "\n自动备份：插入时\n从未备份\n");
  CliRun run = runCli({"backup"}, env);
  ASSERT_EQ(run.status, 0) << run.err;
  CliRun after = runCli({"backup", "--status"}, env);
  // The 20 is the start of the year in the time that follows, which avoids depending on the exact
  // moment.
  EXPECT_NE(after.out.find("\n上次备份：刚刚（成功），20"), std::string::npos) << after.out;
  json j = json::parse(runCli({"backup", "--status", "--json"}, env).out);
  EXPECT_EQ(j["remembered"], true);
  EXPECT_EQ(j["source"], src.path());
  EXPECT_EQ(j["destination"], dst / "b");
  EXPECT_TRUE(j["drive"].is_null());
  EXPECT_EQ(j["connected"], true);
  EXPECT_EQ(j["last_run"]["outcome"], "done");
  EXPECT_EQ(j["last_run"]["failed"], 0);
  // After a successful run both times are the same.
  EXPECT_EQ(j["last_success"], j["last_run"]["time"]);

  // The schedule as the window sets it.
  json cfg = json::parse(readFile(settingsFile()));
  // Changes one key of the settings as they were read, so the remembered backup is still there
  // when the file is written back.
  cfg["auto_backup_schedule"] = "hourly";
  settings(cfg.dump());
  EXPECT_NE(runCli({"backup", "--status"}, env).out.find("自动备份：每小时\n"), std::string::npos);
  EXPECT_EQ(runCli({"backup", "--status", "--remember", "a", "b"}, env).status, 64);

  // The source is checked when the backup is remembered, not at its first run.
  CliRun missing = runCli({"backup", "--remember", src / "nope", dst / "c"}, env);
  EXPECT_NE(missing.status, 0);
  EXPECT_EQ(missing.err, "kelvo-cli backup: 源目录不存在或不是文件夹：" + src / "nope" + "\n");
}

TEST_F(CliTest, AnOlderPlainDestinationOnADriveIsTiedToItsUUID) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a drive image needs root";
  if (!kMediaFolders) GTEST_SKIP() << "this layer has no UUIDs where it is built on Linux";
  MediaFolders places;
  env.push_back("USER=" + places.user);
  std::filesystem::create_directories(places.media + "/Old");
  DriveImage drive(DriveImage::Kind::Ext4, 32, "Old", places.media + "/Old");
  if (!drive.skipReason.empty()) GTEST_SKIP() << drive.skipReason;
  TempDir src;
  src.file("f", "1");
  // Settings with a path but no UUID. The path is fixed to .config because the test is skipped
  // where settings live elsewhere. Both folder names go into the JSON unescaped, so they must hold
  // no quote or backslash.
  home.file(".config/kelvo/config.json",
            R"({"last_src": ")" + src.path() + R"(", "last_dst": ")" + drive.path() + R"("})");
  ASSERT_EQ(runCli({"backup"}, env).status, 0);
  json saved = json::parse(readFile(home / ".config/kelvo/config.json"));
  // An ordinary run fills in the UUID and label of the drive it found under the path, with no
  // --remember needed.
  EXPECT_EQ(saved["last_dst_uuid"], drive.uuid());
  EXPECT_EQ(saved["last_dst_label"], "Old");
  EXPECT_EQ(saved["history"], true);
}

TEST_F(CliTest, UsageErrorsAndHelp) {
  EXPECT_EQ(runCli({"scan", "--bogus"}, env).status, 64);
  EXPECT_EQ(runCli({"nope"}, env).status, 64);
  CliRun help = runCli({"scan", "--help"}, env);
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("130"), std::string::npos);
}

// Back up, change and remove, back up again: the history lists both versions, and restore gives
// the old ones back beside what stands there, or into another folder.
TEST_F(CliTest, HistoryListsAndRestoreGivesBackWhatARunReplacedOrRemoved) {
  TempDir src, dst, other;
  src.file("docs/report.txt", "draft");
  src.file("old/notes.txt", "notes");
  const std::string backup = dst / "out";
  ASSERT_EQ(runCli({"mirror", src.path(), backup}, env).status, 0);
  // The length changes too, from 5 to 6 bytes, so a comparison by size and time notices it even if
  // both writes fall into the same clock tick.
  src.file("docs/report.txt", "final!");
  test::removeTree(src / "old");
  CliRun second = runCli({"mirror", "--delete", "--json", src.path(), backup}, env);
  ASSERT_EQ(second.status, 0) << second.err;
  json stats = json::parse(second.out);
  EXPECT_EQ(stats["kept"], 2);  // the draft, and the folder with its file
  EXPECT_EQ(stats["kept_bytes"], 5 + 5);
  EXPECT_EQ(stats["pruned_runs"], 0);

  json versions = json::parse(runCli({"history", "--json", backup}, env).out);
  ASSERT_EQ(versions.size(), 3u);  // the current backup, the second run, the first
  EXPECT_EQ(versions[0]["version"], "");
  EXPECT_EQ(versions[0]["entries"], 2);  // docs, docs/report.txt
  const std::string run = versions[1]["version"];
  EXPECT_EQ(versions[1]["entries"], 4);  // docs, docs/report.txt, old, old/notes.txt
  // The 5 bytes of "draft" and the 5 of "notes", which the second run took out of the current
  // backup.
  EXPECT_EQ(versions[1]["bytes"], 10);
  json ofPath =
      json::parse(runCli({"history", backup, "--path", "docs/report.txt", "--json"}, env).out);
  // The current copy and the draft; the version of the first run adds no entry for this path.
  ASSERT_EQ(ofPath.size(), 2u);
  EXPECT_EQ(ofPath[1]["version"], run);
  EXPECT_EQ(ofPath[1]["kind"], "file");
  EXPECT_EQ(ofPath[1]["size"], 5);

  // Both back where they came from; the changed file keeps its place, the draft comes beside it.
  CliRun back = runCli(
      {"restore", "--confirm-origin", "--version", run, backup, "docs/report.txt", "old"}, env);
  ASSERT_EQ(back.status, 0) << back.err;
  // The place of report.txt is taken, so the first ten characters of the version go into the name
  // ahead of its extension. The folder old was removed from the source, so it returns under its
  // own name.
  const std::string beside = src / ("docs/report（恢复 " + run.substr(0, 10) + "）.txt");
  EXPECT_EQ(back.out, "已恢复到 " + beside + "\n已恢复到 " + src / "old" + "\n");
  EXPECT_EQ(readFile(beside), "draft");
  EXPECT_EQ(readFile(src / "docs/report.txt"), "final!");
  EXPECT_EQ(readFile(src / "old/notes.txt"), "notes");

  // Elsewhere, one that can be restored and one that cannot: the run says both.
  CliRun some = runCli({"restore", "--json", backup, "docs", "nope", "--to", other.path()}, env);
  EXPECT_EQ(some.status, 2);
  json items = json::parse(some.out);
  ASSERT_EQ(items.size(), 2u);
  // Without --version the current backup is used, so docs holds the 6 bytes of "final!". With one
  // of two paths restored the status is 2.
  EXPECT_EQ(items[0]["restored"], other / "docs");
  EXPECT_EQ(items[0]["files"], 1);
  EXPECT_EQ(items[0]["bytes"], 6);
  EXPECT_TRUE(items[1].contains("error"));
  EXPECT_NE(some.err.find("nope"), std::string::npos);
  EXPECT_EQ(readFile(other / "docs/report.txt"), "final!");
}

// The original place the backup records is taken only where this machine knows it: the remembered
// backup's source, or a place the user confirmed once (and is not asked about again).
TEST_F(CliTest, RestoreGoesToTheOriginalPlaceOnlyWhereThisMachineKnowsIt) {
  TempDir src, dst, named;
  src.file("docs/a.txt", "kept");
  const std::string backup = dst / "out";
  ASSERT_EQ(runCli({"mirror", src.path(), backup}, env).status, 0);
  // Replaces the source recorded in the backup's history folder. The temporary stream is closed at
  // the end of the statement, so the next command reads the complete text.
  auto recordNames = [&](const std::string& origin) {
    std::ofstream(backup + "/.kelvo-history/origin", std::ios::trunc) << origin << "\n";
  };
  recordNames(named.path());  // as a drive prepared elsewhere may say
  // Remembers src as the source of this very backup, while the record in the backup names another
  // folder.
  settings(R"({"last_src": ")" + src.path() + R"(", "last_dst": ")" + backup + R"("})");

  CliRun refused = runCli({"restore", backup, "docs"}, env);
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find(named.path()), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("--confirm-origin"), std::string::npos) << refused.err;
  // A refusal has to come before anything is written to the place in question.
  EXPECT_FALSE(exists(named / "docs"));

  recordNames(src.path());  // the remembered backup's own source
  CliRun remembered = runCli({"restore", backup, "docs"}, env);
  EXPECT_EQ(remembered.status, 0) << remembered.err;

  // Puts the unknown place back; otherwise the next run would pass because the origin is the
  // remembered source.
  recordNames(named.path());
  CliRun confirmed = runCli({"restore", "--confirm-origin", backup, "docs"}, env);
  ASSERT_EQ(confirmed.status, 0) << confirmed.err;
  EXPECT_EQ(readFile(named / "docs/a.txt"), "kept");
  // The confirmation is saved in the settings. The quote in front of src keeps last_src from
  // matching, and the search depends on the single space after the colon.
  EXPECT_NE(readFile(settingsFile()).find("\"src\": \"" + named.path() + "\""), std::string::npos);
  CliRun again = runCli({"restore", backup, "docs/a.txt"}, env);
  EXPECT_EQ(again.status, 0) << again.err;
}

// A date picks the last run at or before it: the backup is listed and a folder restored as it
// stood then; a version is removed for good on request.
TEST_F(CliTest, TheBackupAsItStoodOnADate) {
  TempDir src, dst, other;
  const std::string backup = dst / "backup";
  src.file("docs/a.txt", "first");
  ASSERT_EQ(runCli({"mirror", "--history", "--delete", src.path(), backup}, env).status, 0);
  src.file("docs/a.txt", "second");
  src.file("docs/later.txt", "made later");
  ASSERT_EQ(runCli({"mirror", "--history", "--delete", src.path(), backup}, env).status, 0);
  json versions = json::parse(runCli({"history", "--json", backup}, env).out);
  ASSERT_EQ(versions.size(), 3u);
  // Versions come newest first: the current backup, the second run, then the first.
  const std::string first = versions[2]["version"];

  CliRun listed = runCli({"history", "--as-of", first, "--json", backup}, env);
  ASSERT_EQ(listed.status, 0) << listed.err;
  json tree = json::parse(listed.out);
  ASSERT_EQ(tree.size(), 2u);  // docs, docs/a.txt: what came later is not there yet
  EXPECT_EQ(tree[1]["path"], "docs/a.txt");
  // The copy reading "first" is stored with the second run, because that run replaced it. A file
  // as of a date can thus come from a later version than the date's own.
  EXPECT_EQ(tree[1]["version"], versions[1]["version"]);
  CliRun restored = runCli({"restore", "--as-of", first, backup, "docs", "--to", other.path()}, env);
  ASSERT_EQ(restored.status, 0) << restored.err;
  EXPECT_EQ(readFile(other / "docs/a.txt"), "first");
  EXPECT_FALSE(exists(other / "docs/later.txt"));

  // The date is well formed but older than the first run, so this is a failure with status 1 and
  // not a usage error.
  CliRun badDate = runCli({"history", "--as-of", "1999-01-01", backup}, env);
  EXPECT_EQ(badDate.status, 1);
  EXPECT_NE(badDate.err.find("这个时间之前还没有备份"), std::string::npos) << badDate.err;
  CliRun pruned = runCli({"history", "--prune", first, "--json", backup}, env);
  ASSERT_EQ(pruned.status, 0) << pruned.err;
  EXPECT_EQ(json::parse(pruned.out)["pruned_runs"], 1);
  // Of the three versions, the current backup and the second run remain.
  EXPECT_EQ(json::parse(runCli({"history", "--json", backup}, env).out).size(), 2u);
  // One version by name and an age limit cannot be combined.
  EXPECT_EQ(runCli({"history", "--prune", first, "--older-than", "3", backup}, env).status, 64);
}

// "." is the whole backup: every entry at its top, as the date held them. A date before a
// deleted run lists what went with it as gone and refuses to restore it, exit 1.
TEST_F(CliTest, TheWholeBackupAsOfADateAndWhatADeletionTook) {
  TempDir src, dst, out, refused;
  const std::string backup = dst / "backup";
  // A failed ASSERT_EQ leaves just the lambda, not the test; the count of versions below stops the
  // test if a run is missing.
  auto mirror = [&] {
    ASSERT_EQ(runCli({"mirror", "--history", "--delete", src.path(), backup}, env).status, 0);
  };
  src.file("proj/f", "v1");
  src.file("top.txt", "top");
  mirror();
  src.file("proj/f", "v2-longer");
  mirror();
  src.file("proj/g", "g");
  mirror();
  json versions = json::parse(runCli({"history", "--json", backup}, env).out);
  ASSERT_EQ(versions.size(), 4u);
  // Newest first, with the current backup at 0 and the third run at 1, so the second run is at 2
  // and the first at 3.
  const std::string first = versions[3]["version"], second = versions[2]["version"];

  CliRun whole = runCli({"restore", "--as-of", first, "--to", out.path(), backup, "."}, env);
  ASSERT_EQ(whole.status, 0) << whole.err;
  EXPECT_EQ(readFile(out / "proj/f"), "v1");
  EXPECT_EQ(readFile(out / "top.txt"), "top");
  EXPECT_FALSE(exists(out / "proj/g"));

  // The second run replaced "v1" and holds its only copy, so deleting that version makes proj/f of
  // the first date unrecoverable.
  ASSERT_EQ(runCli({"history", "--prune", second, backup}, env).status, 0);
  json tree = json::parse(runCli({"history", "--as-of", first, "--json", backup}, env).out);
  bool gone = false;
  for (const json& e : tree) {
    // The entry is still listed, marked as gone, whereas proj/g was made after the date and must
    // not appear at all.
    if (e["path"] == "proj/f") gone = e["kind"] == "gone";
    EXPECT_NE(e["path"], "proj/g");
  }
  EXPECT_TRUE(gone) << tree.dump();
  CliRun lost = runCli({"restore", "--as-of", first, "--to", refused.path(), backup, "proj"}, env);
  EXPECT_EQ(lost.status, 1);
  EXPECT_NE(lost.err.find("此日期的 1 项已随删除的历史版本一起删除：proj/f"), std::string::npos)
      << lost.err;
  // One lost file is enough to refuse the whole folder, so that no incomplete copy is left behind.
  EXPECT_FALSE(exists(refused / "proj"));
}

// A backup at a drive's top shares it with the drive's own folders: "." restores the backup,
// not the drive's Trash or lost+found.
TEST_F(CliTest, TheWholeBackupAtADrivesTopLeavesTheDrivesOwnFolders) {
  DriveImage drive(DriveImage::Kind::Tmpfs, 8);
  if (!drive.skipReason.empty()) GTEST_SKIP() << drive.skipReason;
  TempDir src, out;
  src.file("notes.txt", "n");
  std::filesystem::create_directories(drive / "lost+found");
  std::filesystem::create_directories(drive / ".Trash-0/files");
  std::ofstream(drive / ".Trash-0/files/old") << "trashed";
  ASSERT_EQ(runCli({"mirror", src.path(), drive.path()}, env).status, 0);
  CliRun whole = runCli({"restore", "--to", out.path(), drive.path(), "."}, env);
  ASSERT_EQ(whole.status, 0) << whole.err;
  EXPECT_EQ(readFile(out / "notes.txt"), "n");
  // Entries are told apart by more than their place: these lie at the same level as notes.txt and
  // yet are left out.
  EXPECT_FALSE(exists(out / "lost+found"));
  EXPECT_FALSE(exists(out / ".Trash-0"));
}

TEST_F(CliTest, HistoryFollowsTheSettingsUnlessTheCommandLineSays) {
  // An empty flag means none is given. The cases show that history is on by default, that the
  // setting can turn it off, and that a flag overrides either.
  struct Case {
    const char* settings;
    const char* flag;
    bool kept;
  } cases[] = {
      {"{}", "", true},
      {R"({"history": false})", "", false},
      {R"({"history": false})", "--history", true},
      {"{}", "--no-history", false},
  };
  for (const Case& c : cases) {
    settings(c.settings);
    // New folders for each case, so an earlier case leaves no copy or history behind.
    TempDir src, dst;
    src.file("f", "1");
    std::vector<std::string> args{"mirror", src.path(), dst / "out"};
    // Puts the flag right after the subcommand and ahead of the two paths.
    if (*c.flag) args.insert(args.begin() + 1, c.flag);
    ASSERT_EQ(runCli(args, env).status, 0);
    // The first run had nothing to replace. This change makes the second run replace the old "1",
    // which is the 1 B in the message.
    src.file("f", "22");
    CliRun r = runCli(args, env);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("1 项旧版本存入历史（1 B）") != std::string::npos, c.kept)
        << c.settings << " " << c.flag << "\n"
        << r.out;
  }
}

}  // namespace
}  // namespace kelvo::test
