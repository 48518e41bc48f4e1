#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/path.h"
#include "cli/common.h"
#include "trash/trash.h"

namespace kelvo::cli {

namespace {

const char* kTrashHelp =
    "usage: kelvo-cli trash [--purge] [--json] PATH...\n"
    "\n"
    "Moves each PATH to the Trash, from where it can be restored. Each failure is printed\n"
    "on stderr; the exit status is 0 when all moved, 1 otherwise.\n"
    "\n"
    "  --purge  then remove each moved PATH from the Trash for good, freeing its space\n"
    "  --json   one JSON array: for each PATH, {\"path\", \"trashed\", \"info\"} (where it went,\n"
    "           and the file that records it on Linux), with --purge also \"freed\" (bytes the\n"
    "           drive gained), or {\"path\", \"error\"}\n"
    "\n"
    "A copy into the Trash (from a drive whose own Trash cannot be used) shows its progress on\n"
    "stderr when that is a terminal. Ctrl-C or SIGTERM stops it, removes the partial copy and\n"
    "leaves PATH whole (exit status 130 or 143).\n";

struct Outcome {
  std::string path;
  trash::Moved moved;
  int64_t freed = -1;  // purged: bytes gained
  base::Error err;
};

// Moves one path (and purges it on request), with the copy's progress on the terminal.
Outcome trashOne(const std::string& path, bool purge, const trash::MoveOptions& opts) {
  Outcome out{path, {}, -1, {}};
  auto moved = trash::MoveItem(path, opts);
  if (!moved) {
    out.err = moved.error();
    return out;
  }
  out.moved = *moved;
  if (!purge) return out;
  auto freed = trash::Purge(*moved);
  if (freed)
    out.freed = *freed;
  else
    out.err = freed.error();
  return out;
}

void printJson(const std::vector<Outcome>& all) {
  std::fputs("[", stdout);
  for (size_t i = 0; i < all.size(); ++i) {
    const Outcome& o = all[i];
    std::printf("%s\n  {\"path\": %s", i ? "," : "", jsonString(o.path).c_str());
    if (!o.moved.to.empty()) {
      std::printf(", \"trashed\": %s, \"info\": %s", jsonString(o.moved.to).c_str(),
                  jsonString(o.moved.info).c_str());
    }
    if (o.freed >= 0) std::printf(", \"freed\": %lld", static_cast<long long>(o.freed));
    if (o.err) std::printf(", \"error\": %s", jsonString(o.err.message()).c_str());
    std::fputs("}", stdout);
  }
  std::fputs("\n]\n", stdout);
}

trash::MoveOptions terminalProgress(const std::string* current) {
  trash::MoveOptions opts;
  if (!stderrIsTerminal()) return opts;
  auto last = std::make_shared<std::chrono::steady_clock::time_point>();
  opts.Progress = [current, last](const trash::Progress& p) {
    auto now = std::chrono::steady_clock::now();
    if (now - *last < std::chrono::milliseconds(100) && p.BytesDone < p.BytesTotal) return;
    *last = now;
    progressLine(base::format("正在复制到废纸篓 %s：%s / %s", base::path::base(*current).c_str(),
                              base::humanBytes(p.BytesDone).c_str(),
                              base::humanBytes(p.BytesTotal).c_str()));
  };
  return opts;
}

}  // namespace

int trashCommand(int argc, char** argv) {
  bool asJson = false, purge = false;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      std::fputs(kTrashHelp, stdout);
      return 0;
    }
    if (!std::strcmp(argv[i], "--json"))
      asJson = true;
    else if (!std::strcmp(argv[i], "--purge"))
      purge = true;
    else
      paths.push_back(argv[i]);
  }
  if (paths.empty()) {
    std::fputs(kTrashHelp, stderr);
    return 1;
  }
  std::string current;
  trash::MoveOptions opts = terminalProgress(&current);
  cancelOnInterrupt(opts.Cancel);
  std::vector<Outcome> all;
  int failed = 0;
  int64_t freed = 0;
  for (const std::string& path : paths) {
    if (opts.Cancel.cancelled()) break;
    current = path;
    Outcome o = trashOne(path, purge, opts);
    if (opts.Progress) progressLine("");
    if (base::isError(o.err, base::cancelledError())) break;
    if (o.err) {
      std::fprintf(stderr, "kelvo-cli trash: %s\n", o.err.message().c_str());
      ++failed;
    }
    freed += o.freed > 0 ? o.freed : 0;
    all.push_back(std::move(o));
  }
  if (asJson) printJson(all);
  if (opts.Cancel.cancelled()) {
    std::fprintf(stderr, "已取消：%zu 项已处理，其余未移动。\n", all.size());
    return 128 + (interruptSignal() ? interruptSignal() : 2);
  }
  if (purge && !asJson) {
    std::printf("已彻底删除 %d 项，释放了 %s。\n", static_cast<int>(all.size()) - failed,
                base::humanBytes(freed).c_str());
  }
  return failed ? 1 : 0;
}

}  // namespace kelvo::cli
