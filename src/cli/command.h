#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

namespace CLI {
class App;
class Validator;
}  // namespace CLI

namespace kelvo::cli {

// Carries out a parsed command and returns its exit status.
using Runner = std::function<int()>;

// A subcommand. `setup` gives the subcommand its description and options, bound to storage of its
// own, and returns what runs it once the command line has been read.
struct Command {
  const char* name;
  const char* summary;  // one line for the overview
  Runner (*setup)(CLI::App& sub);
};

// Every subcommand, in the order the overview lists them.
std::span<const Command> commands();

// A command line read, not yet carried out.
struct Parsed {
  Runner run;            // set when a command is to run; otherwise:
  int status = 0;        // the exit status
  std::string out, err;  // and what goes to stdout and stderr (help, version, a usage error)
};
// Reads `args` (without the program's name). Has no effect beyond its result.
Parsed parse(const std::vector<std::string>& args);

// A whole number in decimal digits only (no sign, blank, fraction or exponent) from `lo` to `hi`:
// a script's empty or unset variable must not pass as 0.
CLI::Validator wholeNumber(int64_t lo, int64_t hi);

// --json, which every command has; `prints` says what it prints instead of the table.
void addJsonFlag(CLI::App& sub, bool& asJson, const char* prints);

// What one exit status of a command means.
struct ExitMeaning {
  int status;
  const char* meaning;
};
// The help's closing text: `about`, then one paragraph of the command's exit statuses, to which it
// adds those every command shares (the usage error and the two signals).
void closeHelp(CLI::App& sub, const std::string& about,
               std::initializer_list<ExitMeaning> statuses);

Runner scanCommand(CLI::App& sub);
Runner trashCommand(CLI::App& sub);
Runner cachesCommand(CLI::App& sub);
Runner drivesCommand(CLI::App& sub);
Runner mirrorCommand(CLI::App& sub);
Runner backupCommand(CLI::App& sub);
Runner historyCommand(CLI::App& sub);
Runner restoreCommand(CLI::App& sub);
Runner verifyCommand(CLI::App& sub);

}  // namespace kelvo::cli
