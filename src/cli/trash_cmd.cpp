/*
 * Moves each given path to the Trash, purges it from there on request, and reports what became of
 * it. trashCommand collects the arguments; runTrash takes the paths in order and lets trashOne
 * turn each into an Outcome, kept for the JSON array and the final counts. A failed path does not
 * stop the ones after it, but a cancelled one ends the loop and stays as the last Outcome, which
 * is how the code after the loop recognises it. The cancel token and the progress callback travel
 * in one MoveOptions shared by the whole run.
 */
#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/path.h"
#include "cli/command.h"
#include "cli/common.h"
#include "cli/json_out.h"
#include "trash/trash.h"
#include "words/say.h"

namespace kelvo::cli {

namespace {

struct TrashArgs {
  bool asJson = false;
  bool purge = false;
  std::vector<std::string> paths;
};

// The fields combine: a filled `moved` together with `err` means that the path reached the Trash
// but its purge did not succeed. A `freed` of 0 is a real result, so -1 marks that nothing was
// purged.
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
  // Purge works on the record of the move just made, so it can only follow a successful MoveItem.
  // If it fails, `moved` stays set and the JSON still says where the item is.
  auto freed = trash::Purge(*moved);
  if (freed)
    out.freed = *freed;
  else
    out.err = freed.error();
  return out;
}

// Keys appear only when they apply, so one object may hold both "trashed" and "error". With no
// outcomes, as when a signal came before the first path, the output is still a valid empty array.
void printJson(const std::vector<Outcome>& all) {
  std::fputs("[", stdout);
  for (size_t i = 0; i < all.size(); ++i) {
    const Outcome& o = all[i];
    std::printf("%s\n  {%s", i ? "," : "", json::name("path", o.path).c_str());
    if (!o.moved.to.empty()) {
      std::printf(", %s, %s", json::name("trashed", o.moved.to).c_str(),
                  json::name("info", o.moved.info).c_str());
    }
    if (o.freed >= 0) std::printf(", \"freed\": %lld", static_cast<long long>(o.freed));
    if (base::isError(o.err, base::cancelledError())) {
      std::fputs(", \"cancelled\": true", stdout);
    } else if (o.err) {
      std::printf(", \"error\": %s", json::text(words::say(o.err)).c_str());
    }
    std::fputs("}", stdout);
  }
  std::fputs("\n]\n", stdout);
}

// The callback reads `current` through the pointer at each report, so the string must outlive the
// options and be updated in place for each path. Without a terminal no callback is set, and the
// caller takes that as the sign that there is no line to clear.
trash::MoveOptions terminalProgress(const std::string* current) {
  trash::MoveOptions opts;
  if (!stderrIsTerminal()) return opts;
  // Shared, because the callback changes it through a const call and copies of the callback must
  // keep one common time. It begins at the clock's epoch, so the first report is normally not held
  // back.
  auto last = std::make_shared<std::chrono::steady_clock::time_point>();
  opts.Progress = [current, last](const trash::Progress& p) {
    auto now = std::chrono::steady_clock::now();
    // At most one line per 100 ms, except for the last: a report 40 ms after the previous one is
    // dropped at 3 of 10 MB but shown at 10 of 10 MB.
    if (now - *last < std::chrono::milliseconds(100) && p.BytesDone < p.BytesTotal) return;
    *last = now;
    progressLine(base::format("正在复制到废纸篓 %s：%s / %s", base::path::base(*current).c_str(),
                              base::humanBytes(p.BytesDone).c_str(),
                              base::humanBytes(p.BytesTotal).c_str()));
  };
  return opts;
}

int runTrash(const TrashArgs& a) {
  std::string current;
  trash::MoveOptions opts = terminalProgress(&current);
  cancelOnSignals(opts.Cancel);
  std::vector<Outcome> all;
  int failed = 0;
  int64_t freed = 0;
  for (const std::string& path : a.paths) {
    // Tested before each path, so a signal that arrives between two items starts no further move.
    if (opts.Cancel.cancelled()) break;
    current = path;
    Outcome o = trashOne(path, a.purge, opts);
    if (opts.Progress) progressLine("");
    // Kept in the list for the JSON output but not counted as failed; the message after the loop
    // speaks for it.
    if (base::isError(o.err, base::cancelledError())) {
      all.push_back(std::move(o));
      break;
    }
    if (o.err) {
      std::fprintf(stderr, "kelvo-cli trash: %s\n", words::say(o.err).c_str());
      ++failed;
    }
    // Skips the -1 of items that were not purged, which would otherwise lower the sum.
    freed += o.freed > 0 ? o.freed : 0;
    all.push_back(std::move(o));
  }
  if (a.asJson) printJson(all);
  // Cancelled only when the signal stopped some of the work; one that came after it changes
  // nothing.
  const bool stopped = all.size() < a.paths.size() ||
                       (!all.empty() && base::isError(all.back().err, base::cancelledError()));
  if (stopped) {
    // The cancelled item is not counted as handled. Of five paths, a signal during the third
    // leaves three outcomes and reports 2; one that comes between the second and the third leaves
    // two outcomes and also reports 2.
    size_t done = all.empty() || !base::isError(all.back().err, base::cancelledError())
                      ? all.size()
                      : all.size() - 1;
    std::fprintf(stderr, "已取消：%zu 项已处理，其余未移动。\n", done);
    return exitStatus(kExitSigint);
  }
  // Reached only when each path had its turn, so outcomes minus failures is the number purged.
  if (a.purge && !a.asJson) {
    std::printf("已彻底删除 %d 项，释放了 %s。\n", static_cast<int>(all.size()) - failed,
                base::humanBytes(freed).c_str());
  }
  return failed ? kExitError : kExitOk;
}

}  // namespace

Runner trashCommand(CLI::App& sub) {
  auto a = std::make_shared<TrashArgs>();
  sub.add_flag("--purge", a->purge,
               "then remove each moved PATH from the Trash for good, freeing its space");
  addJsonFlag(sub, a->asJson,
              "one JSON array: for each PATH, {\"path\", \"trashed\", \"info\"} (where it went,\n"
              "and the file that records it on Linux), with --purge also \"freed\" (bytes the\n"
              "drive gained), or {\"path\", \"error\"}");
  sub.add_option("PATH", a->paths, "the files and folders to move")->type_name("")->required();
  closeHelp(
      sub,
      "Each PATH goes to the Trash of its own drive, from where it can be restored. Each\n"
      "failure is printed on stderr. A copy into the Trash (from a drive whose own Trash\n"
      "cannot be used) shows its progress on stderr when that is a terminal; Ctrl-C or SIGTERM\n"
      "stops it, removes the partial copy and leaves PATH whole. A name that is not valid\n"
      "UTF-8 also comes as its exact bytes in base64 (\"path_bytes\", ...).\n"
      "Put -- before paths that begin with a dash: kelvo-cli trash -- -old",
      {{kExitOk, "all moved"}, {kExitError, "some not moved"}});
  return [a] { return runTrash(*a); };
}

}  // namespace kelvo::cli
