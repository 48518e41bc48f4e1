#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/common.h"
#include "trash/trash.h"

namespace kelvo::cli {

namespace {

const char* kTrashHelp =
    "usage: kelvo-cli trash [--json] PATH...\n"
    "\n"
    "Moves each PATH to the Trash, from where it can be restored. Each failure is printed\n"
    "on stderr; the exit status is 0 when all moved, 1 otherwise.\n"
    "\n"
    "  --json   one JSON array: for each PATH, {\"path\", \"trashed\", \"info\"} (where it went,\n"
    "           and the file that records it on Linux) or {\"path\", \"error\"}\n";

}  // namespace

int trashCommand(int argc, char** argv) {
  bool asJson = false;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      std::fputs(kTrashHelp, stdout);
      return 0;
    }
    if (!std::strcmp(argv[i], "--json"))
      asJson = true;
    else
      paths.push_back(argv[i]);
  }
  if (paths.empty()) {
    std::fputs(kTrashHelp, stderr);
    return 1;
  }
  int failed = 0;
  if (asJson) std::fputs("[", stdout);
  for (size_t i = 0; i < paths.size(); ++i) {
    auto moved = trash::MoveItem(paths[i]);
    if (!moved) {
      std::fprintf(stderr, "kelvo-cli trash: %s\n", moved.error().message().c_str());
      ++failed;
    }
    if (!asJson) continue;
    std::printf("%s\n  {\"path\": %s, ", i ? "," : "", jsonString(paths[i]).c_str());
    if (moved) {
      std::printf("\"trashed\": %s, \"info\": %s}", jsonString(moved->to).c_str(),
                  jsonString(moved->info).c_str());
    } else {
      std::printf("\"error\": %s}", jsonString(moved.error().message()).c_str());
    }
  }
  if (asJson) std::fputs("\n]\n", stdout);
  return failed ? 1 : 0;
}

}  // namespace kelvo::cli
