#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/common.h"
#include "cli/json_out.h"
#include "trash/trash.h"

namespace kelvo::cli {

namespace {

struct TrashArgs {
  bool asJson = false;
  std::vector<std::string> paths;
};

int runTrash(const TrashArgs& a) {
  int failed = 0;
  if (a.asJson) std::fputs("[", stdout);
  for (size_t i = 0; i < a.paths.size(); ++i) {
    auto moved = trash::MoveItem(a.paths[i]);
    if (!moved) {
      std::fprintf(stderr, "kelvo-cli trash: %s\n", moved.error().message().c_str());
      ++failed;
    }
    if (!a.asJson) continue;
    std::printf("%s\n  {%s, ", i ? "," : "", json::name("path", a.paths[i]).c_str());
    if (moved) {
      std::printf("%s, %s}", json::name("trashed", moved->to).c_str(),
                  json::name("info", moved->info).c_str());
    } else {
      std::printf("\"error\": %s}", json::text(moved.error().message()).c_str());
    }
  }
  if (a.asJson) std::fputs("\n]\n", stdout);
  return failed ? kExitError : kExitOk;
}

}  // namespace

Runner trashCommand(CLI::App& sub) {
  auto a = std::make_shared<TrashArgs>();
  sub.add_flag("--json", a->asJson,
               "one JSON array: for each PATH, {\"path\", \"trashed\", \"info\"} (where it went,\n"
               "and the file that records it on Linux) or {\"path\", \"error\"}");
  sub.add_option("PATH", a->paths, "the files and folders to move")->type_name("")->required();
  sub.footer(
      "Each PATH goes to the Trash, from where it can be restored. Each failure is printed on\n"
      "stderr; the exit status is 0 when all moved, 1 otherwise, 64 for a usage error. A name "
      "that\n"
      "is not valid UTF-8 also comes as its exact bytes in base64 (\"path_bytes\", ...).\n"
      "Put -- before paths that begin with a dash: kelvo-cli trash -- -old");
  return [a] { return runTrash(*a); };
}

}  // namespace kelvo::cli
