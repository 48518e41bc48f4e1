// kelvo-cli caches: the tools' caches of a home folder, listed and cleaned.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <nlohmann/json.hpp>

#include "caches/caches.h"
#include "cli/cli_support.h"
#include "support/du.h"
#include "support/fake_tool.h"

namespace kelvo::test {
namespace {

using nlohmann::json;

class CachesCliTest : public CliTest {
 protected:
  // Must stay declared before env2: members are initialized in order of declaration, and env2 is
  // built from bin.
  std::string bin = home.dir("bin");
  // Fake tools only: what is installed on this machine plays no part.
  std::vector<std::string> env2 = withPath(bin);

  // Works on a copy, so env keeps no PATH entry of its own and a test can build several
  // environments from it, as the real npm test does.
  std::vector<std::string> withPath(const std::string& path) {
    std::vector<std::string> e = env;
    e.push_back("PATH=" + path);
    return e;
  }
  void tool(const std::string& name, const std::string& body) { fakeTool(bin, name, body); }
  // Every row of the table, with files of different sizes, a folder and a link in each.
  void everyRow() {
    // Makes the data files 37, 74, 111 and so on bytes long, so their lengths differ from row to
    // row.
    int k = 1;
    for (const caches::Cache& c : caches::Table()) {
      home.file(c.Place + "/data", std::string(37 * k++, 'x'));
      home.file(c.Place + "/v1/index", "{}");
      home.link(c.Place + "/latest", "v1");
    }
  }
  // Items with the same name collapse into the last one, so a duplicate shows up as a map smaller
  // than the list.
  std::map<std::string, json> byName(const json& list) {
    std::map<std::string, json> out;
    for (const json& item : list) out[item["name"]] = item;
    return out;
  }
};

TEST_F(CachesCliTest, ListsEveryRowWithTheSizeDuGives) {
  everyRow();
  // The one tool in bin, so npm is the one row that may name a cleaner; the others fall back to
  // the Trash.
  tool("npm", "exit 0");
  CliRun r = runCli({"caches", "--json"}, env2);
  ASSERT_EQ(r.status, 0) << r.err;
  json list = json::parse(r.out);
  ASSERT_EQ(list.size(), caches::Table().size()) << r.out;
  auto items = byName(list);
  for (const caches::Cache& c : caches::Table()) {
    ASSERT_TRUE(items.count(c.Name)) << c.Name;
    const json& item = items[c.Name];
    EXPECT_EQ(item["path"], home / c.Place);
    EXPECT_EQ(item["tool"], c.Tool);
    EXPECT_EQ(item["size"], duBytes(home / c.Place)) << c.Name;
    // The two files are data and v1/index; the link latest and the folder v1 do not count.
    EXPECT_EQ(item["files"], 2) << c.Name;
    EXPECT_GT(item["modified"].get<int64_t>(), 0);
    if (c.Name == "npm")
      EXPECT_EQ(item["cleaner"], "npm cache clean --force");
    else
      EXPECT_TRUE(item["cleaner"].is_null()) << c.Name;  // to the Trash: no such tool on PATH
#ifdef KELVO_PLATFORM_DARWIN
    EXPECT_TRUE(item["in_use"].is_null());
#else
    EXPECT_EQ(item["in_use"], false);
#endif
    // Fixes the set of keys: the seven checked above and the name. A new key in the listing needs
    // a change here.
    EXPECT_EQ(item.size(), 8u);
  }
  for (size_t i = 1; i < list.size(); ++i) EXPECT_GE(list[i - 1]["size"], list[i]["size"]);

  CliRun table = runCli({"caches"}, env2);
  ASSERT_EQ(table.status, 0) << table.err;
  EXPECT_NE(table.out.find("将运行 npm cache clean --force · 最近使用：今天"), std::string::npos)
      << table.out;
  EXPECT_NE(table.out.find(" 个缓存，共 "), std::string::npos) << table.out;
}

TEST_F(CachesCliTest, CleansWithTheToolOrMovesToTheTrash) {
  home.file(".npm/_cacache/index-v5/x", "entry");
  home.file(".cargo/registry/src/index.crates.io/serde/lib.rs", "source");
  // The script finds the cache only through npm_config_cache, which the test's environment does
  // not set, so the value has to come from kelvo-cli. It must name the folder above _cacache, or
  // the removal would miss.
  tool("npm", "echo \"npm $*\"\nrm -rf \"$npm_config_cache/_cacache\"");
  CliRun r = runCli({"caches", "--clean", "npm", "cargo-src", "--json"}, env2);
  ASSERT_EQ(r.status, 0) << r.err;
  json out = json::parse(r.out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0]["name"], "npm");
  EXPECT_EQ(out[0]["method"], "tool");
  EXPECT_EQ(out[0]["cleaner"], "npm cache clean --force");
  EXPECT_EQ(out[0]["exit_status"], 0);
  EXPECT_EQ(out[0]["left"], 0);
  EXPECT_FALSE(out[0].contains("error"));
  // The tool's output goes to stderr with the cache's name in front, which leaves stdout as pure
  // JSON.
  EXPECT_NE(r.err.find("npm| npm cache clean --force"), std::string::npos) << r.err;
  EXPECT_EQ(out[1]["name"], "cargo-src");
  EXPECT_EQ(out[1]["method"], "trash");
#ifdef KELVO_PLATFORM_DARWIN
  EXPECT_EQ(out[1]["trashed"], home / ".Trash/src");
#else
  EXPECT_EQ(out[1]["trashed"], home / ".local/share/Trash/files/src");
  EXPECT_TRUE(exists(home / ".local/share/Trash/info/src.trashinfo"));
#endif
  EXPECT_TRUE(exists(out[1]["trashed"].get<std::string>() + "/index.crates.io/serde/lib.rs"));
  EXPECT_FALSE(exists(home / ".npm/_cacache"));
  EXPECT_FALSE(exists(home / ".cargo/registry/src"));
}

// The statuses told apart are 2 when a part of the request failed, 1 when the request failed as a
// whole, and 64 for a command line that is refused before anything is cleaned.
TEST_F(CachesCliTest, ExitStatusSaysWhatFailed) {
  struct Case {
    std::vector<std::string> args;
    const char* npm;  // the fake npm's script
    int status;
    bool cargoStays;
  } cases[] = {
      {{"--clean", "npm", "cargo-src"}, "exit 1", 2, false},  // one of two failed
      {{"--clean", "npm"}, "exit 1", 1, true},
      {{"--clean", "npm", "no-such-cache"}, "exit 0", 64, true},
      {{"--clean", "npm", "maven"}, "exit 0", 1, true},  // maven's folder is not there
      {{"--dry-run"}, "exit 0", 64, true},
      {{"--clean", "npm", "--all"}, "exit 0", 64, true},
  };
  for (const Case& c : cases) {
    // Written anew in each round because the first case moves the cargo folder to the Trash and
    // all cases share one home.
    home.file(".npm/_cacache/x", "entry");
    home.file(".cargo/registry/src/lib.rs", "source");
    tool("npm", c.npm);
    std::vector<std::string> args{"caches"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    CliRun r = runCli(args, env2);
    EXPECT_EQ(r.status, c.status) << args[2] << " " << r.err;
    EXPECT_EQ(exists(home / ".cargo/registry/src/lib.rs"), c.cargoStays) << args[2];
    // Holds in every case, since neither script removes anything, whatever status it exits with.
    EXPECT_TRUE(exists(home / ".npm/_cacache/x"));
    // Three arguments single out the case of npm alone; the maven case also ends with 1 but has
    // four.
    if (c.status == 1 && args.size() == 3) {
      EXPECT_NE(r.out.find("npm cache clean --force 失败（退出码 1）；缓存仍在原处"),
                std::string::npos)
          << r.out;
    }
  }
}

TEST_F(CachesCliTest, ADryRunChangesNothing) {
  home.file(".npm/_cacache/x", "entry");
  home.file("go/pkg/mod/m/go.mod", "module m");
  // Would wipe the cache if it were run, so a dry run that starts the tool cannot go unnoticed.
  tool("npm", "rm -rf \"$npm_config_cache\"");
  CliRun r = runCli({"caches", "--all", "--dry-run", "--json"}, env2);
  ASSERT_EQ(r.status, 0) << r.err;
  auto items = byName(json::parse(r.out));
  ASSERT_EQ(items.size(), 2u) << r.out;
  EXPECT_EQ(items["npm"]["cleaner"], "npm cache clean --force");
  EXPECT_TRUE(items["go-mod"]["cleaner"].is_null());
  EXPECT_TRUE(exists(home / ".npm/_cacache/x"));
  EXPECT_TRUE(exists(home / "go/pkg/mod/m/go.mod"));
}

// The real npm, where it is installed: its cache filled by `npm cache add` from a local tarball
// (no network), cleaned through kelvo-cli, then checked by `npm cache verify`.
TEST_F(CachesCliTest, RealNpmCacheIsEmptiedByItsOwnCommand) {
  std::string npm = "/usr/bin/npm";
  if (!exists(npm)) GTEST_SKIP() << "npm is not installed";
  std::vector<std::string> npmEnv = withPath("/usr/bin:/bin");
  npmEnv.push_back("npm_config_update_notifier=false");
  npmEnv.push_back("npm_config_offline=true");
  home.file("pkg/package.json", R"({"name": "kelvo-tiny", "version": "1.0.0"})");
  home.file("pkg/index.js", "module.exports = 1;\n");
  // Runs one npm command in the home folder through the shell and returns its wait status with its
  // output.
  auto npmRun = [&](const std::string& line) {
    std::string cmd = "cd '" + home.path() + "' && ";
    // Quotes the value but not the name, as in HOME='/tmp/x': the shell does not take a quoted
    // name as an assignment. Values must hold no single quote.
    for (const std::string& e : npmEnv)
      cmd += e.substr(0, e.find('=') + 1) + "'" + e.substr(e.find('=') + 1) + "' ";
    // popen reads stdout alone, so npm's error messages are merged into it for the failure texts.
    cmd += line + " 2>&1";
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    char buf[512];
    while (p && std::fgets(buf, sizeof buf, p)) out += buf;
    // When popen fails the status is -1, so it cannot pass for the 0 of a successful command.
    int st = p ? ::pclose(p) : -1;
    return std::make_pair(st, out);
  };
  auto packed = npmRun("npm pack ./pkg");
  ASSERT_EQ(packed.first, 0) << packed.second;
  // npm pack names the tarball after the name and version in package.json, so this name must
  // follow a change there.
  auto added = npmRun("npm cache add ./kelvo-tiny-1.0.0.tgz");
  ASSERT_EQ(added.first, 0) << added.second;
  // Makes sure there is something to clean; otherwise a left of 0 would prove nothing.
  ASSERT_GT(duBytes(home / ".npm/_cacache"), 0);

  json list = json::parse(runCli({"caches", "--json"}, npmEnv).out);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["name"], "npm");
  EXPECT_EQ(list[0]["cleaner"], "npm cache clean --force");
  CliRun r = runCli({"caches", "--clean", "npm", "--json"}, npmEnv);
  ASSERT_EQ(r.status, 0) << r.err;
  json out = json::parse(r.out);
  EXPECT_EQ(out[0]["method"], "tool");
  EXPECT_EQ(out[0]["left"], 0);
  auto verified = npmRun("npm cache verify");
  ASSERT_EQ(verified.first, 0) << verified.second;
  EXPECT_NE(verified.second.find("Content verified: 0 (0 bytes)"), std::string::npos)
      << verified.second;
}

}  // namespace
}  // namespace kelvo::test
