// The command line as scripts use it: options, "--", values, exit statuses and streams.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <ctime>
#include <thread>

#include "cli/cli_support.h"

namespace kelvo::test {
namespace {

// Runs the command line program with many argument lists and checks its exit status, its two
// output streams and what it leaves on disk. Each table row names the one stream that must speak,
// and the other must then be empty. One test fills in the row's placeholders, runs it and compares
// the results. The rows share a scan tree and a source folder, so none may change them, while each
// gets a destination of its own. Separate tests cover what a row can't express: files named like
// options in the working directory, and signals that arrive while a mirror is writing.
enum class Stream { Out, Err };

struct Row {
  // Kept with the placeholders in, because the temporary folders exist only once the test runs.
  std::vector<std::string> args;  // {T} a tree with one old find, {S} a source, {D} a destination
  int status;
  Stream stream;     // the one stream that has anything to say
  // Matched as a substring, so a row can pin the telling words and leave out paths and counts. An
  // empty text would match anything.
  std::string says;  // found in that stream
  std::string made;  // below {D} afterwards, when not empty
};

// The scan rows depend on the find being 40 days old: a limit of 30 reports it, 36500 does not.
// 36500 is also the largest limit accepted here, as 36501 is refused with 64. In these rows 64
// answers a malformed command line, and 1 a well-formed one that could not be carried out.
const Row kRows[] = {
    {{}, 64, Stream::Err, "Usage: kelvo-cli", ""},
    {{"--help"}, 0, Stream::Out, "Subcommands:", ""},
    {{"--version"}, 0, Stream::Out, "Kelvo ", ""},
    {{"nope"}, 64, Stream::Err, "unknown command nope", ""},
    {{"--bogus"}, 64, Stream::Err, "unknown option --bogus", ""},
    {{"scan", "--version"}, 0, Stream::Out, "Kelvo ", ""},
    {{"mirror", "--version", "{S}", "{D}"}, 0, Stream::Out, "Kelvo ", ""},
    {{"trash", "--help"}, 0, Stream::Out, "Usage: kelvo-cli trash", ""},
    {{"drives", "-h"}, 0, Stream::Out, "--json", ""},
    {{"drives", "extra"}, 64, Stream::Err, "extra", ""},
    // scan: values, "--", strict numbers
    {{"scan", "{T}"}, 0, Stream::Out, "发现 1 项", ""},
    {{"scan", "--", "{T}"}, 0, Stream::Out, "发现 1 项", ""},
    {{"scan", "{T}", "--json"}, 0, Stream::Out, "\"rule\": \"node_modules\"", ""},
    {{"scan", "--older-than=0", "{T}"}, 0, Stream::Out, "发现 1 项", ""},
    {{"scan", "--older-than", "30", "{T}"}, 0, Stream::Out, "发现 1 项", ""},
    {{"scan", "--older-than", "36500", "{T}"}, 0, Stream::Out, "发现 0 项", ""},
    {{"scan", "{T}/missing"}, 1, Stream::Err, "missing：文件或目录不存在", ""},
    {{"scan", "--older-than"}, 64, Stream::Err, "--older-than", ""},
    {{"scan", "--older-than", "", "{T}"}, 64, Stream::Err, "not a whole number", ""},
    {{"scan", "--older-than=", "{T}"}, 64, Stream::Err, "--older-than", ""},
    {{"scan", "--older-than", "5x", "{T}"}, 64, Stream::Err, "not a whole number", ""},
    {{"scan", "--older-than", "1.5", "{T}"}, 64, Stream::Err, "not a whole number", ""},
    {{"scan", "--older-than", "+5", "{T}"}, 64, Stream::Err, "not a whole number", ""},
    {{"scan", "--older-than", " 5", "{T}"}, 64, Stream::Err, "not a whole number", ""},
    {{"scan", "--older-than", "0x10", "{T}"}, 64, Stream::Err, "not a whole number", ""},
    {{"scan", "--older-than", "36501", "{T}"}, 64, Stream::Err, "not a whole number", ""},
    {{"scan", "--older-than", "9223372036854775807", "{T}"}, 64, Stream::Err, "whole number", ""},
    {{"scan", "--older-than", "99999999999999999999", "{T}"}, 64, Stream::Err, "whole", ""},
    {{"scan", "--bogus"}, 64, Stream::Err, "--bogus", ""},
    {{"scan", "{T}", "{T}"}, 64, Stream::Err, "not expected", ""},
    {{"scan", "{T}/missing"}, 1, Stream::Err, "无法扫描", ""},
    // trash
    {{"trash"}, 64, Stream::Err, "PATH is required", ""},
    {{"trash", "-rf"}, 64, Stream::Err, "-rf", ""},
    // mirror
    {{"mirror", "{S}", "{D}"}, 0, Stream::Out, "备份完成", "keep.txt"},
    {{"mirror", "--", "{S}", "{D}"}, 0, Stream::Out, "备份完成", "keep.txt"},
    {{"mirror", "--exclude=*.txt", "{S}", "{D}"}, 0, Stream::Out, "复制 1 个文件", "x.log"},
    {{"mirror", "--exclude", "*.log", "{S}", "{D}"}, 0, Stream::Out, "复制 1 个", "keep.txt"},
    {{"mirror", "{S}"}, 64, Stream::Err, "DST is required", ""},
    {{"mirror", "{S}", "{D}", "{D}"}, 64, Stream::Err, "not expected", ""},
    {{"mirror", "--exclude"}, 64, Stream::Err, "--exclude", ""},
    {{"mirror", "--frobnicate", "{S}", "{D}"}, 64, Stream::Err, "--frobnicate", ""},
    {{"mirror", "{S}", "{S}/"}, 1, Stream::Err, "源目录和目标目录相同", ""},
    {{"mirror", "--no-history", "{S}", "{D}"}, 0, Stream::Out, "备份完成", "keep.txt"},
    {{"mirror", "--history", "--no-history", "{S}", "{D}"}, 64, Stream::Err, "excludes", ""},
    // history and restore, with the source folder as a backup that has no history
    {{"history", "{S}"}, 0, Stream::Out, "0 个历史版本", ""},
    {{"history", "--json", "{S}"}, 0, Stream::Out, "\"version\": \"\"", ""},
    {{"history", "{S}", "--path", "keep.txt"}, 0, Stream::Out, "keep.txt", ""},
    {{"history", "{S}", "--path", "missing"}, 1, Stream::Err, "没有 missing 的任何版本", ""},
    {{"history", "{D}"}, 1, Stream::Err, "无法读取备份", ""},
    {{"history"}, 64, Stream::Err, "DST is required", ""},
    {{"restore", "{S}", "keep.txt", "--to", "{D}"}, 0, Stream::Out, "已恢复到 ", "keep.txt"},
    {{"restore", "--to={D}", "{S}", "keep.txt", "x.log"}, 0, Stream::Out, "x.log", "x.log"},
    {{"restore", "{S}", "keep.txt"}, 1, Stream::Err, "请选择恢复到哪个文件夹", ""},
    {{"restore", "{S}", "missing", "--to", "{D}"}, 1, Stream::Err, "备份中没有 missing", ""},
    {{"restore", "{S}", "../x", "--to", "{D}"}, 1, Stream::Err, "不是备份中的路径", ""},
    {{"restore", "--version", "nope", "{S}", "keep.txt", "--to", "{D}"},
     1,
     Stream::Err,
     "没有这个历史版本：nope",
     ""},
    {{"restore", "{S}"}, 64, Stream::Err, "REL is required", ""},
    {{"restore", "--version"}, 64, Stream::Err, "--version", ""},
    {{"restore", "--confirm-origin", "--to", "{D}", "{S}", "keep.txt"},
     64,
     Stream::Err,
     "excludes",
     ""},
};

// Placeholders may sit inside a longer argument: "--to={D}" becomes "--to=" plus the destination,
// and "{S}/" the source with a slash at its end. Arguments without one come back unchanged.
std::string expand(std::string arg, const TempDir& t, const TempDir& s, const std::string& d) {
  for (auto [key, value] :
       {std::pair<std::string, std::string>{"{T}", t.path()}, {"{S}", s.path()}, {"{D}", d}}) {
    // Replaces the first occurrence only, so an argument can use each placeholder once.
    if (size_t at = arg.find(key); at != std::string::npos) arg.replace(at, key.size(), value);
  }
  return arg;
}

TEST_F(CliTest, EachCommandLineEndsAsScriptsExpect) {
  TempDir tree, src;
  tree.file("p/node_modules/x", "1");
  // 40 days of 86400 seconds, well clear of the 30-day limit in the table, so the time the test
  // takes can't tip the result.
  const int64_t daysAgo40 = static_cast<int64_t>(std::time(nullptr)) - 40 * 86400;
  // utimensat takes the access time first, then the modification time.
  struct timespec old[2] = {{daysAgo40, 0}, {daysAgo40, 0}};
  // Must come after the file is created, since adding an entry to a folder sets that folder's
  // modification time to now.
  for (const char* p : {"p/node_modules/x", "p/node_modules"}) {
    ::utimensat(AT_FDCWD, (tree / p).c_str(), old, AT_SYMLINK_NOFOLLOW);
  }
  // Two files with different endings, so excluding either pattern leaves exactly one to copy:
  // without *.txt only x.log remains.
  src.file("keep.txt", "k");
  src.file("x.log", "l");
  for (const Row& row : kRows) {
    TempDir dst;
    std::vector<std::string> args;
    std::string shown;
    for (const std::string& a : row.args) {
      // "out" is not created here. Its presence after the run therefore shows that the command
      // wrote something, and a row can also use {D} as a folder that doesn't exist.
      args.push_back(expand(a, tree, src, dst / "out"));
      // Collects the arguments before expansion, so a failure message can be searched for in the
      // table.
      shown += " " + a;
    }
    CliRun r = runCli(args, env);
    EXPECT_EQ(r.status, row.status) << shown << "\n" << r.err;
    const std::string& said = row.stream == Stream::Out ? r.out : r.err;
    const std::string& quiet = row.stream == Stream::Out ? r.err : r.out;
    EXPECT_NE(said.find(row.says), std::string::npos) << shown << "\n" << said;
    EXPECT_EQ(quiet, "") << shown;
    if (!row.made.empty()) {
      // The slash has to be in the literal: "/" binds before "+", so the name is simply appended
      // to the text of the path.
      EXPECT_TRUE(exists(dst / "out/" + row.made)) << shown;
    }
    if (row.status == 1 || row.status == 64) {  // refused: nothing written
      EXPECT_FALSE(exists(dst / "out")) << shown;
    }
  }
}

TEST_F(CliTest, TwoDashesEndTheOptionsOfTrash) {
  home.file("-rf", "a file with an unlucky name");
  home.file("--", "and another");
  CliOptions inHome;
  inHome.env = env;
  // The names are relative, so the run must start in the folder that holds them.
  inHome.cwd = home.path();
  CliRun r = runCli({"trash", "--", "-rf"}, inHome);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(exists(home / "-rf"));
  EXPECT_TRUE(exists(home / "--"));  // "--" itself is no path

  // The first run took the file away. It is put back so that the last check can show that the
  // refused command left it alone.
  home.file("-rf", "again");
  r = runCli({"trash", "-rf"}, inHome);
  EXPECT_EQ(r.status, 64);
  EXPECT_TRUE(exists(home / "-rf"));
}

// SIGTERM cancels a run, which stops at its next check and says so with 143. The run is made long
// (many files) and the signal sent once it has begun writing.
TEST_F(CliTest, SigtermCancelsAMirrorWith143) {
  TempDir src, dst;
  // File i goes to folder i % 30, which gives 30 folders of 100 files: f31 lands in d1.
  for (int i = 0; i < 3000; ++i) src.file("d" + std::to_string(i % 30) + "/f" + std::to_string(i));
  CliOptions opts;
  opts.env = env;
  opts.meanwhile = [&](pid_t pid) {
    // Bounds the wait, so a run that never starts writing can't hang the test. The signal is sent
    // after the deadline too.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!exists(dst / "out/d0") && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ::kill(pid, SIGTERM);
  };
  CliRun r = runCli({"mirror", src.path(), dst / "out"}, opts);
  // 143 is 128 + 15, the shell's convention for SIGTERM, returned here as an ordinary exit status.
  EXPECT_EQ(r.status, 143) << r.out << r.err;
  EXPECT_FALSE(r.signalled);  // it ended by itself, after cleaning up
}

// A run stopped by Ctrl-C still says what it did: its JSON parses, says it was cancelled, and
// its counts are what the destination holds.
TEST_F(CliTest, AnInterruptedRunStillPrintsWhatItDid) {
  TempDir src, dst;
  for (int i = 0; i < 3000; ++i) src.file("d" + std::to_string(i % 30) + "/f" + std::to_string(i));
  CliOptions opts;
  opts.env = env;
  opts.meanwhile = [&](pid_t pid) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Waits for a file and not just its folder, because the count below must be above zero. f0
    // belongs to d0, as 0 % 30 is 0.
    while (!exists(dst / "out/d0/f0") && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ::kill(pid, SIGINT);
  };
  CliRun r = runCli({"mirror", "--json", src.path(), dst / "out"}, opts);
  // 130 is 128 + 2, for SIGINT. With any other status the test stops here, before it parses output
  // that may not be JSON.
  ASSERT_EQ(r.status, 130) << r.out << r.err;
  nlohmann::json stats = nlohmann::json::parse(r.out);
  EXPECT_EQ(stats["cancelled"], true);
  int64_t files = 0;
  for (int d = 0; d < 30; ++d) {  // the source's folders: the backup's history is no copy
    for (const auto& e : std::filesystem::directory_iterator(dst / ("out/d" + std::to_string(d)))) {
      // Temporary files are left out, since they are not finished copies and would push the count
      // above what the run reports.
      if (e.is_regular_file() && !e.path().filename().string().starts_with(".kelvo-tmp")) ++files;
    }
  }
  // Without this, a run stopped before its first copy would pass by comparing 0 with 0.
  EXPECT_GT(files, 0);
  EXPECT_EQ(stats["copied"], files);
}

}  // namespace
}  // namespace kelvo::test
