/*
 * Runs a backup and reports how it ended, as text or as JSON, with an exit status to match.
 * `runBackup` drives the mirror and passes a failure to `runStopped`, which can also be called
 * alone for work that fails before a run begins.
 */
#include "cli/run_output.h"

#include <cstdio>

#include "backup/lock.h"
#include "cli/common.h"
#include "cli/json_out.h"
#include "words/backup_summary.h"
#include "words/say.h"

namespace kelvo::cli {

namespace {

// The texts at the end are already complete `"key": [...]` pieces, so they go in through plain %s
// without quotes.
void printJson(const backup::Stats& st, bool cancelled) {
  auto n = [](int64_t v) { return static_cast<long long>(v); };
  std::printf(
      "{\"copied\": %lld, \"skipped\": %lld, \"skipped_links\": %lld, \"failed\": %lld, "
      "\"bytes\": %lld, \"removed\": %lld, \"links\": %lld, \"excluded\": %lld, \"kept\": %lld, "
      "\"kept_bytes\": %lld, \"pruned_runs\": %lld, \"pruned_bytes\": %lld, "
      "\"links_as_files\": %lld, \"names_apart\": %lld, \"cancelled\": %s, %s, %s}\n",
      n(st.Copied), n(st.Skipped), n(st.SkippedLinks), n(st.Failed), n(st.Bytes), n(st.Removed),
      n(st.Links), n(st.Excluded), n(st.Kept), n(st.KeptBytes), n(st.PrunedRuns), n(st.PrunedBytes),
      n(st.LinksAsFiles), n(st.NamesApart), cancelled ? "true" : "false",
      json::texts("errors", words::sayAll(st.Errors)).c_str(),
      json::texts("notes", words::sayAll(st.Notes)).c_str());
}

void printOutcome(const backup::Stats& st, bool asJson) {
  // JSON carries the failures and notes inside its object, so nothing more may be printed after
  // it.
  if (asJson) return printJson(st, false);
  // Failures first, by cause, where they cannot be missed.
  if (st.Failed > 0) {
    std::printf("备份完成，但有 %lld 项失败：\n", static_cast<long long>(st.Failed));
    for (const std::string& line : words::failureLines(st)) std::printf("  %s\n", line.c_str());
  }
  std::puts(words::summaryLine(st).c_str());
  for (const std::string& n : words::sayAll(st.Notes)) std::puts(n.c_str());
}

}  // namespace

// Cancelling gets its own message and status. Of the other errors, only a lock held by another run
// is told apart, so that a script can try again later.
int runStopped(const base::Error& err, const std::string& command) {
  if (base::isError(err, base::cancelledError())) {
    std::fputs("备份已取消\n", stderr);
    return exitStatus(kExitSigint);
  }
  std::fprintf(stderr, "kelvo-cli %s: %s\n", command.c_str(), words::say(err).c_str());
  return exitStatus(base::isError(err, backup::ErrLocked) ? kExitLocked : kExitError);
}

int runBackup(backup::Options& o, bool asJson, const std::string& command,
              const std::function<void(const backup::MirrorResult&)>& ended) {
  const bool live = stderrIsTerminal();
  if (live) o.Progress = progressReporter(words::progressLine);
  backup::MirrorResult r = backup::Mirror(o);
  // Empties the progress line before `ended` or any report can print.
  if (live) progressLine("");
  // Called for failed and cancelled runs too, so the callback must look at `r.err` itself.
  if (ended) ended(r);
  // A run that was stopped still says what it did before it stopped.
  if (asJson && base::isError(r.err, base::cancelledError())) printJson(r.stats, true);
  // A cancelled JSON run has printed its object by now and gets its message and status here. Other
  // errors leave stdout without an object.
  if (r.err) return runStopped(r.err, command);
  printOutcome(r.stats, asJson);
  return exitStatus(r.stats.Failed > 0 ? kExitPartial : kExitOk);
}

}  // namespace kelvo::cli
