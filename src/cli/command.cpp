/*
 * Turns the command line into a Parsed value, and gives the subcommands shared helpers for their
 * options and help. parse builds a fresh CLI::App from the command table, lets every command's
 * setup add its options, and keeps the runner of the one that was given. CLI11 reports help,
 * version and mistakes alike as exceptions, which failed turns into text and a status. Nothing is
 * printed or run here; the caller gets the texts and the runner.
 */
#include "cli/command.h"

#include <CLI/CLI.hpp>

#include "cli/common.h"
#include "version/version.h"

namespace kelvo::cli {

namespace {

// parse registers the subcommands in this order; a new command needs an entry here to be
// reachable.
const Command kCommands[] = {
    {"scan", "Find development junk below ROOT (default: the home folder).", scanCommand},
    {"trash", "Move each PATH to the Trash.", trashCommand},
    {"caches", "List the tools' caches in the home folder; --clean cleans them.", cachesCommand},
    {"drives", "List the mounted external volumes.", drivesCommand},
    {"mirror", "Mirror the folder SRC into DST.", mirrorCommand},
    {"backup", "Run the remembered backup (--remember SRC DST defines it).", backupCommand},
    {"history", "List the versions that the backup in DST keeps.", historyCommand},
    {"restore", "Copy entries of the backup in DST back out of it.", restoreCommand},
    {"verify", "Read the backup in DST back and check every file against its record.",
     verifyCommand},
};

// The statuses are written out as digits, so a change to the Exit enum in common.h has to be
// repeated here.
const char* kFooter =
    "Run 'kelvo-cli COMMAND --help' for the options of one command, 'man kelvo-cli' for the\n"
    "details.\n"
    "Exit status: 0 done, 1 error, 2 finished with failures, 64 usage error, 75 another run\n"
    "writes into the destination, 130 after Ctrl-C, 143 after SIGTERM.";

std::string versionText() {
  return std::string("Kelvo ") + version::Version;
}

void describe(CLI::App& app) {
  app.description(
      "Kelvo without a window: find development junk, move it to the Trash, list drives,\n"
      "mirror a folder onto another and restore what the backup keeps.");
  app.footer(kFooter);
  // Exactly one subcommand: none raises the RequiredError that failed looks for.
  app.require_subcommand(1, 1);
  app.set_version_flag("--version", versionText(), "print the version and exit");
  app.set_help_flag("-h,--help", "print this help and exit");
  app.get_formatter()->column_width(26);
}

// "kelvo-cli scan" for an error met inside a subcommand, "kelvo-cli" otherwise.
std::string who(const CLI::App& app) {
  // The loop returns on its first pass; it serves as "the first one, if there is one".
  for (const CLI::App* sub : app.get_subcommands()) return "kelvo-cli " + sub->get_name();
  return "kelvo-cli";
}

Parsed failed(const CLI::App& app, const CLI::ParseError& e, const std::vector<std::string>& args) {
  Parsed p;
  std::string me = who(app);
  // Help and version requests keep the default status 0 and go to `out`; what follows them is a
  // usage error and goes to `err`.
  if (e.get_name() == "CallForHelp" || e.get_name() == "CallForAllHelp") {
    p.out = app.help();
    return p;
  }
  if (e.get_name() == "CallForVersion") {
    p.out = std::string(e.what()) + "\n";
    return p;
  }
  p.status = kExitUsage;
  // No subcommand was recognised, so the first argument is what went wrong: "--foo" is called an
  // unknown option, "foo" an unknown command.
  if (e.get_name() == "RequiredError" && app.get_subcommands().empty()) {
    if (args.empty()) {
      p.err = app.help();  // a bare "kelvo-cli": the overview says what to type
      return p;
    }
    const char* what = args[0].starts_with("-") ? "unknown option " : "unknown command ";
    p.err = std::string("kelvo-cli: ") + what + args[0] +
            "\nRun 'kelvo-cli --help' for the commands.\n";
    return p;
  }
  std::string what = e.what();
  // An unknown option leaves a required value missing too; the option is what went wrong.
  const CLI::App* in = app.get_subcommands().empty() ? &app : app.get_subcommands().front();
  // remaining() holds the arguments that CLI11 could not place. The first that starts with a dash
  // replaces CLI11's own message.
  for (const std::string& extra : in->remaining()) {
    if (extra.starts_with("-")) {
      what = "unknown option " + extra;
      break;
    }
  }
  p.err = me + ": " + what + "\nRun '" + me + " --help' for the options.\n";
  return p;
}

// `text` broken at blanks into lines of at most `width` characters.
std::string wrapped(const std::string& text, size_t width) {
  std::string out, line;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(start, end - start);
    // The 1 is the blank before the word. At width 10, "aaaa bbbb" fits with 9, and "cccc" would
    // make 14, so it starts a new line. A word longer than the width is kept whole on its own
    // line.
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      out += line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    start = end + 1;
  }
  return out + line;
}

}  // namespace

std::span<const Command> commands() {
  return kCommands;
}

Parsed parse(const std::vector<std::string>& args) {
  CLI::App app("", "kelvo-cli");
  describe(app);
  // The pointers belong to `app` and die with it when parse returns; the chosen runner is moved
  // out and depends only on its own storage.
  std::vector<std::pair<CLI::App*, Runner>> runners;
  for (const Command& c : commands()) {
    CLI::App* sub = app.add_subcommand(c.name, c.summary);
    sub->set_version_flag("--version", versionText(), "print the version and exit");
    sub->set_help_flag("-h,--help", "print this help and exit");
    // Every setup runs on every parse, whichever command was given, so a setup should only declare
    // options and leave the work to its runner.
    runners.emplace_back(sub, c.setup(*sub));
  }
  // CLI11 takes the arguments last to first.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError& e) {
    return failed(app, e, args);
  }
  Parsed p;
  for (auto& [sub, run] : runners) {
    if (sub->parsed()) p.run = std::move(run);
  }
  return p;
}

void addJsonFlag(CLI::App& sub, bool& asJson, const char* prints) {
  sub.add_flag("--json", asJson, prints);
}

void closeHelp(CLI::App& sub, const std::string& about,
               std::initializer_list<ExitMeaning> statuses) {
  std::string text = "Exit status";
  const char* sep = " ";
  auto add = [&](const std::string& part) {
    text += sep + part;
    sep = "; ";
  };
  // Two passes around the usage error put the shared 64 in its place: statuses below it come
  // first, then those above, such as 75. A meaning given for 64 itself would be left out by both.
  for (const ExitMeaning& e : statuses) {
    if (e.status < kExitUsage) add(std::to_string(e.status) + ": " + e.meaning);
  }
  add(std::to_string(kExitUsage) + ": a usage error");
  for (const ExitMeaning& e : statuses) {
    if (e.status > kExitUsage) add(std::to_string(e.status) + ": " + e.meaning);
  }
  add(std::to_string(kExitSigint) + " after Ctrl-C, " + std::to_string(kExitSigterm) +
      " after SIGTERM.");
  // Only the status paragraph is wrapped; `about` keeps the line breaks its command wrote.
  sub.footer(about + "\n\n" + wrapped(text, 88));
}

CLI::Validator wholeNumber(int64_t lo, int64_t hi) {
  std::string range = std::to_string(lo) + " to " + std::to_string(hi);
  return CLI::Validator(
      [lo, hi, range](std::string& s) -> std::string {
        bool ok = !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
        int64_t v = 0;
        for (size_t i = 0; ok && i < s.size(); ++i) {
          int d = s[i] - '0';
          // With hi = 25, "26" reads 2, then fails because 2 * 10 > 25 - 6. The first test keeps v
          // * 10 from overflowing.
          ok = v <= hi / 10 && v * 10 <= hi - d;  // checked before it could overflow
          if (ok) v = v * 10 + d;
        }
        // An empty string tells CLI11 that the value is accepted. `lo` is tested only here, since
        // the leading digits of a valid number may still be below it.
        return ok && v >= lo ? "" : "'" + s + "' is not a whole number from " + range;
      },
      "");
}

}  // namespace kelvo::cli
