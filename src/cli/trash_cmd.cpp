#include <cstdio>
#include <cstring>

#include "cli/common.h"
#include "trash/trash.h"

namespace kelvo::cli {

int trashCommand(int argc, char** argv) {
  if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
    std::fputs(
        "usage: kelvo-cli trash PATH...\n"
        "\n"
        "Moves each PATH to the Trash, from where it can be restored. Each failure is printed\n"
        "on stderr; the exit status is 0 when all moved, 1 otherwise.\n",
        argc < 2 ? stderr : stdout);
    return argc < 2 ? 1 : 0;
  }
  int failed = 0;
  for (int i = 1; i < argc; ++i) {
    if (base::Error err = trash::Move(argv[i])) {
      std::fprintf(stderr, "kelvo-cli trash: %s\n", err.message().c_str());
      ++failed;
    }
  }
  return failed ? 1 : 0;
}

}  // namespace kelvo::cli
