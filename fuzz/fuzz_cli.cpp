// kelvo-cli's command line, read but never carried out: any arguments end in a command to run,
// help or version on stdout, or a usage error (64) on stderr.
#include "cli/command.h"
#include "cli/common.h"
#include "fuzz_support.h"

using namespace kelvo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 2048) return 0;
  std::vector<std::string> args = fuzz::parts(fuzz::bytes(data, size), 32);
  if (args.size() == 1 && args[0].empty()) args.clear();
  cli::Parsed p = cli::parse(args);
  if (p.run) {
    fuzz::check(p.status == 0 && p.out.empty() && p.err.empty(), "a command runs quietly");
  } else if (p.status == cli::kExitOk) {
    fuzz::check(!p.out.empty() && p.err.empty(), "help and version go to stdout");
  } else {
    fuzz::check(p.status == cli::kExitUsage, "a refused line is a usage error");
    fuzz::check(p.out.empty() && !p.err.empty(), "usage errors go to stderr");
  }
  return 0;
}
