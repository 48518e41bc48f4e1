/*
 * Picks a command by the first argument and hands the rest of the command line to its function,
 * whose result becomes the exit status. Help and version are answered here, before the table of
 * commands is searched.
 */
#include <cstdio>
#include <cstring>

#include "cli/common.h"
#include "version/version.h"

namespace {

const char* kUsage =
    "usage: kelvo-cli COMMAND [ARGS]\n"
    "\n"
    "Kelvo without a window: find development junk, move it to the Trash, list drives and\n"
    "mirror a folder onto another.\n"
    "\n"
    "commands:\n"
    "  scan [--json] [ROOT]     find junk below ROOT (default: the home folder)\n"
    "  trash PATH...            move each PATH to the Trash\n"
    "  drives [--json]          list the mounted external volumes\n"
    "  mirror [OPTIONS] SRC DST mirror SRC into DST\n"
    "  backup [--json]          run the remembered backup (--remember SRC DST defines it)\n"
    "\n"
    "Run 'kelvo-cli COMMAND --help' for the options of one command, 'kelvo-cli --version'\n"
    "for the version.\n";

}  // namespace

int main(int argc, char** argv) {
  using namespace kelvo::cli;
  // The count is tested first, so argv[1] is compared only when there is one. Help that was asked
  // for goes to stdout with status 0; a missing command gets the same text on stderr with status
  // 1.
  if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
    std::fputs(kUsage, argc < 2 ? stderr : stdout);
    return argc < 2 ? 1 : 0;
  }
  if (!std::strcmp(argv[1], "--version")) {
    std::printf("Kelvo %s\n", kelvo::version::Version);
    return 0;
  }
  struct {
    const char* name;
    int (*run)(int, char**);
  } const commands[] = {{"scan", scanCommand},
                        {"trash", trashCommand},
                        {"drives", drivesCommand},
                        {"mirror", mirrorCommand},
                        {"backup", backupCommand}};
  for (const auto& c : commands) {
    // Shifts the arguments by one so that the command finds its own name in argv[0]: `kelvo-cli
    // scan --json` arrives as {"scan", "--json"} with a count of 2.
    if (!std::strcmp(argv[1], c.name)) return c.run(argc - 1, argv + 1);
  }
  std::fprintf(stderr, "kelvo-cli: unknown command %s\n\n%s", argv[1], kUsage);
  return 1;
}
