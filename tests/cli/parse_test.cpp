/*
 * Checks how the command line is read and how names and statuses are reported, without starting
 * kelvo-cli. parse() turns arguments into a Parsed, whose run is set when a command is to start;
 * the tests look at it but do not call it. The list from commands() drives the help and manual
 * tests, so a newly listed command is held to them at once. Signals act on the whole process and
 * can end it, so those checks run in forked children and judge how each child ended.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "cli/command.h"
#include "cli/common.h"
#include "cli/json_out.h"

namespace kelvo::cli {
namespace {

TEST(ParseTest, ReadsWithoutRunning) {
  // Arguments come without the program's name. An option takes the next word as its value: in
  // verify --repair /b the folder goes to --repair and no backup is left to verify, and restore
  // --to /t /b names a backup but nothing to restore. Both are usage errors, 64.
  struct Case {
    std::vector<std::string> args;
    bool runs;
    int status;
  } cases[] = {
      {{"scan", "/nowhere"}, true, 0},  // not checked until it runs
      {{"trash", "--", "-rf"}, true, 0},
      {{"mirror", "--exclude=x", "--", "a", "b"}, true, 0},
      {{"drives", "--json"}, true, 0},
      {{"scan", "--help"}, false, 0},
      {{"trash", "--version"}, false, 0},
      {{"scan", "--older-than", "-1"}, false, 64},
      {{"mirror", "a"}, false, 64},
      {{}, false, 64},
      {{"mirror", "--history", "a", "b"}, true, 0},
      {{"mirror", "--no-history", "a", "b"}, true, 0},
      {{"mirror", "--history", "--no-history", "a", "b"}, false, 64},
      {{"history", "/b"}, true, 0},
      {{"history", "--path", "x", "/b", "--json"}, true, 0},
      {{"history"}, false, 64},
      {{"history", "/b", "/c"}, false, 64},
      {{"history", "--path"}, false, 64},
      {{"restore", "/b", "x", "y", "--to", "/t"}, true, 0},
      {{"restore", "/b"}, false, 64},
      {{"restore", "--to", "/t", "/b"}, false, 64},
      {{"verify", "/b", "--history", "--repair", "/s", "--json"}, true, 0},
      {{"verify"}, false, 64},
      {{"verify", "--repair", "/b"}, false, 64},
  };
  for (const Case& c : cases) {
    Parsed p = parse(c.args);
    EXPECT_EQ(static_cast<bool>(p.run), c.runs) << testing::PrintToString(c.args);
    EXPECT_EQ(p.status, c.status) << testing::PrintToString(c.args);
  }
}

TEST(ParseTest, EveryCommandHasHelpAndVersion) {
  for (const Command& c : commands()) {
    Parsed help = parse({c.name, "--help"});
    EXPECT_NE(help.out.find(std::string("Usage: kelvo-cli ") + c.name), std::string::npos);
    if (std::string(c.name) == "restore") continue;  // its --version names a version of a backup
    EXPECT_EQ(parse({c.name, "--version"}).out, parse({"--version"}).out);
  }
  EXPECT_EQ(parse({"restore", "--version"}).status, kExitUsage);  // without the version's name
  EXPECT_TRUE(parse({"restore", "--version", "2026-01-02_030405", "/b", "x"}).run);
}

// Every command that works on files closes its help with one paragraph of exit statuses, the
// shared ones included once, in lines that fit a terminal.
TEST(ParseTest, HelpClosesWithTheExitStatusesOnce) {
  auto count = [](const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  for (const Command& c : commands()) {
    if (std::string(c.name) == "drives") continue;  // only lists; nothing to fail or stop
    SCOPED_TRACE(c.name);
    std::string help = parse({c.name, "--help"}).out;
    // The + 2 skips the two line breaks, so closing starts with the heading's words. If the
    // heading is absent, npos + 2 wraps to 1 and the count below fails.
    std::string closing = help.substr(help.rfind("\n\nExit status ") + 2);
    EXPECT_EQ(count(help, "Exit status"), 1u);
    std::string line;
    for (std::istringstream in(closing); std::getline(in, line);) EXPECT_LE(line.size(), 88u);
    // A phrase may be broken over two lines, so breaks become spaces once the line lengths are
    // measured. The help's final break becomes the space that ends the expected text.
    std::ranges::replace(closing, '\n', ' ');
    EXPECT_EQ(count(closing, "64: a usage error"), 1u);
    EXPECT_TRUE(closing.ends_with("130 after Ctrl-C, 143 after SIGTERM. ")) << closing;
  }
}

TEST(WholeNumberTest, DigitsWithinTheRangeOnly) {
  CLI::Validator days = wholeNumber(0, 36500);
  // Leading zeros pass; signs, spaces and digits outside ASCII do not. The last row is 2^64 + 1,
  // which would wrap round to 1 in 64 bits and seem in range if overflow went unnoticed.
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {"0", true},
      {"36500", true},
      {"007", true},
      {"", false},
      {"36501", false},
      {"-0", false},
      {"+5", false},
      {" 5", false},
      {"5 ", false},
      {"1.5", false},
      {"1e3", false},
      {"0x10", false},
      {"٣", false},
      {"9223372036854775807", false},
      {"18446744073709551617", false},
  };
  for (const Case& c : cases) {
    std::string s = c.text;
    // A validator returns an empty text when it accepts, and it may rewrite its argument, hence
    // the copy.
    EXPECT_EQ(days(s).empty(), c.ok) << c.text;
  }
  CLI::Validator wide = wholeNumber(0, INT64_MAX);
  std::string max = "9223372036854775807", over = "9223372036854775808";
  EXPECT_TRUE(wide(max).empty());
  EXPECT_FALSE(wide(over).empty());
}

TEST(JsonNamesTest, Utf8AsTheJsonWriterSeesIt) {
  const std::string cases[] = {
      "",
      "plain",
      "caf\xc3\xa9",
      "\xe4\xb8\xad",
      "\xf0\x9f\x98\x80",
      "caf\xe9",
      "\xff",
      "\xc0\xaf",
      "\xe0\x80\xaf",
      "\xed\xa0\x80",
      "\xf4\x90\x80\x80",
      "\xf8\x88\x80\x80\x80",
      "\xe4\xb8",
      "\xc3",
      std::string("a\0b", 3),
      "\x80",
  };
  for (const std::string& s : cases) {
    // The library is the judge, so no expected values are listed: dump() throws type_error on text
    // that is not UTF-8, and validUtf8 has to agree on each sample.
    bool strictOk = true;
    try {
      (void)nlohmann::json(s).dump();
    } catch (const nlohmann::json::type_error&) {
      strictOk = false;
    }
    EXPECT_EQ(json::validUtf8(s), strictOk) << testing::PrintToString(s);
  }
}

TEST(JsonNamesTest, Base64OfRfc4648) {
  // One leftover byte ends in ==, two in =, and three fill a group. The last row has bytes above
  // 0x7f, which must not be taken as negative.
  std::pair<std::string, std::string> vectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xff\xfe", "//4="},
  };
  for (const auto& [bytes, text] : vectors) EXPECT_EQ(json::base64(bytes), text);
}

TEST(JsonNamesTest, BytesBesideNamesThatAreNotUtf8) {
  using nlohmann::json;
  json one = json::parse("{" + cli::json::name("path", "/a/caf\xe9") + "}");
  EXPECT_EQ(one["path"], "/a/caf\xef\xbf\xbd");
  EXPECT_EQ(one["path_b64"], "L2EvY2Fm6Q==");
  EXPECT_EQ(one["path_bytes"], one["path_b64"]);  // the old key, kept for one release
  EXPECT_EQ(json::parse("{" + cli::json::name("path", "/a/b") + "}").size(), 1u);

  json list = json::parse("{" + cli::json::names("copy", {"ok", "\xff"}) + "}");
  // One bad name brings the bytes of the whole list, so an index means the same entry in both
  // arrays.
  EXPECT_EQ(list["copy_b64"], json::array({"b2s=", "/w=="}));
  EXPECT_EQ(list["copy_bytes"], list["copy_b64"]);
  json plain = json::parse("{" + cli::json::names("copy", {"ok"}) + "}");
  EXPECT_FALSE(plain.contains("copy_b64"));
  EXPECT_FALSE(plain.contains("copy_bytes"));
}

// Runs `body` in a child process and returns how the child ended.
int inChild(void (*body)()) {
  // The body must end the child itself; 99 says that it returned. _exit skips the exit handlers
  // and output buffers copied from the parent, which would otherwise run and print twice.
  pid_t pid = ::fork();
  if (pid == 0) {
    body();
    ::_exit(99);
  }
  int st = 0;
  ::waitpid(pid, &st, 0);
  return st;
}

TEST(SignalsTest, FirstSignalCancelsSecondInterruptEnds) {
  // raise() returns after the handler has run, so the token can be asked at once; 98 means it was
  // not cancelled. Though kExitSigint is passed, the status is 143, 128 + 15, because the signal
  // was SIGTERM.
  int st = inChild([] {
    base::CancelToken token;
    cancelOnSignals(token);
    ::raise(SIGTERM);
    ::_exit(token.cancelled() ? exitStatus(kExitSigint) : 98);
  });
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 143);

  // A signal after the work was done changes nothing: the status says how the work ended.
  st = inChild([] {
    base::CancelToken token;
    cancelOnSignals(token);
    ::raise(SIGTERM);
    ::_exit(token.cancelled() ? exitStatus(kExitOk) : 98);
  });
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 0);

  // The first interrupt gives 130, 128 + 2. The second must end the process by the signal itself;
  // had it returned, the child would exit with 99.
  st = inChild([] {
    base::CancelToken token;
    cancelOnSignals(token);
    ::raise(SIGINT);
    if (!token.cancelled() || exitStatus(kExitSigint) != 130) ::_exit(98);
    ::raise(SIGINT);  // ends the process here
  });
  ASSERT_TRUE(WIFSIGNALED(st)) << "exited with " << WEXITSTATUS(st);
  EXPECT_EQ(WTERMSIG(st), SIGINT);

  st = inChild([] {
    base::CancelToken token;
    cancelOnSignals(token);
    ::_exit(exitStatus(kExitPartial));  // no signal: the command's own status
  });
  EXPECT_EQ(WEXITSTATUS(st), 2);
}

}  // namespace
}  // namespace kelvo::cli

namespace kelvo::cli {
namespace {

// The manual keeps up with the program: every option that a command's help lists is documented.
TEST(ManualTest, DocumentsEveryOptionOfEveryCommand) {
  std::ifstream in(KELVO_MANUAL);
  std::string manual{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_FALSE(manual.empty());
  const std::regex option("--[a-z][a-z-]*");
  for (const Command& c : commands()) {
    EXPECT_NE(manual.find(std::string("## ") + c.name), std::string::npos) << c.name;
    std::string help = parse({c.name, "--help"}).out;
    for (std::sregex_iterator it(help.begin(), help.end(), option), end; it != end; ++it) {
      // The closing star makes the match whole: an entry for --exclude-junk does not document
      // --exclude.
      EXPECT_NE(manual.find("*" + it->str() + "*"), std::string::npos)
          << c.name << " " << it->str();
    }
  }
}

}  // namespace
}  // namespace kelvo::cli
