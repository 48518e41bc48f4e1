/*
 * Reads a backup back, checks it against its record and reports the findings as text or JSON.
 * verifyCommand gathers the options; runVerify turns them into VerifyOptions, runs the check and
 * sorts its end into cancelled, refused or completed, each with its own exit status. Only a
 * completed check gets as far as recordIfRemembered, which stores the result in the settings when
 * the folder is the remembered destination. The JSON helpers give stable key words, while the text
 * output takes its sentences from the words module.
 */
#include <CLI/CLI.hpp>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>

#include "backup/lock.h"
#include "backup/verify.h"
#include "base/error.h"
#include "base/path.h"
#include "cli/command.h"
#include "cli/common.h"
#include "cli/json_out.h"
#include "config/config.h"
#include "drives/drives.h"
#include "remember/last_run.h"
#include "words/say.h"
#include "words/verify.h"

namespace kelvo::cli {

namespace {

struct VerifyArgs {
  std::string dst;
  std::string repairFrom;
  bool history = false;
  bool asJson = false;
};

// These words are part of the JSON output that scripts read, so they must not change with the
// wording shown to people. The switch has no default, which lets a compiler warn when a new fault
// is not handled.
const char* faultKey(backup::Fault f) {
  switch (f) {
    case backup::Fault::Damaged: return "damaged";
    case backup::Fault::Missing: return "missing";
    case backup::Fault::Unrecorded: return "unrecorded";
    case backup::Fault::Unreadable: return "unreadable";
  }
  return "";
}

// None has no word of its own: findingJson leaves the "mend" key out in that case.
const char* mendKey(backup::Mend m) {
  switch (m) {
    case backup::Mend::Repaired: return "repaired";
    case backup::Mend::Lost: return "lost";
    case backup::Mend::Failed: return "failed";
    case backup::Mend::None: return "";
  }
  return "";
}

// "error" is added only for an unreadable entry, since the other faults carry no system error to
// explain. "mend" and "mend_error" follow only when there is something to tell of a repair, so
// readers must treat all three as optional.
std::string findingJson(const backup::VerifyFinding& f) {
  std::string out = std::string("{\"fault\": \"") + faultKey(f.fault) + "\", " +
                    json::name("version", f.version) + ", " + json::name("path", f.rel);
  if (f.fault == backup::Fault::Unreadable)
    out += ", \"error\": " + json::text(words::errnoText(f.code));
  if (f.mend != backup::Mend::None) out += std::string(", \"mend\": \"") + mendKey(f.mend) + "\"";
  if (f.mendError) out += ", \"mend_error\": " + json::text(words::say(f.mendError));
  return out + "}";
}

// `cancelled` comes from the caller. When it is true, the counts and findings cover just the part
// that was checked before the stop.
void printJson(const backup::VerifyResult& r, bool cancelled) {
  auto n = [](int64_t v) { return static_cast<long long>(v); };
  std::printf(
      "{\"checked\": %lld, \"damaged\": %lld, \"missing\": %lld, \"repaired\": %lld, \"lost\": %lld, "
      "\"unreadable\": %lld, \"unrecorded\": %lld, \"recorded\": %lld, \"bytes\": %lld, "
      "\"cancelled\": %s, \"findings\": [",
      n(r.Checked), n(r.Damaged), n(r.Missing), n(r.Repaired), n(r.Lost), n(r.Unreadable),
      n(r.Unrecorded), n(r.Recorded), n(r.Bytes), cancelled ? "true" : "false");
  for (size_t i = 0; i < r.Findings.size(); ++i) {
    std::printf("%s%s", i ? ", " : "", findingJson(r.Findings[i]).c_str());
  }
  std::printf("], %s, %s}\n", json::names("runs_without_record", r.RunsWithoutRecord).c_str(),
              json::texts("notes", words::verifyNotes(r)).c_str());
}

void printText(const backup::VerifyResult& r) {
  for (const backup::VerifyFinding& f : r.Findings) std::puts(words::findingLine(f).c_str());
  // Findings may hold fewer entries than were counted. With 5 damaged and 3 missing but 6 findings
  // kept, 2 are reported as not listed. Repaired and lost are left out of the sum because they
  // describe what became of faults already in it.
  int64_t unkept = r.Damaged + r.Missing + r.Unrecorded + r.Unreadable -
                   static_cast<int64_t>(r.Findings.size());
  if (unkept > 0) std::printf("另有 %lld 项未列出\n", static_cast<long long>(unkept));
  std::puts(words::verifySummary(r).c_str());
  for (const std::string& note : words::verifyNotes(r)) std::puts(note.c_str());
}

// A verify of the remembered backup is its "上次校验" in the window too; one of another folder
// says nothing of it.
void recordIfRemembered(const std::string& dst, const backup::VerifyResult& r) {
  // The destination may be typed as a relative path, so it is made absolute before it is compared
  // with the remembered one.
  auto at = base::path::abs(dst);
  if (!at) return;
  // Loaded after the verify rather than before it, so that settings changed during a long read are
  // not overwritten with old values.
  config::Config cfg = config::Load();
  if (!remember::IsRememberedDestination(cfg, *at, drives::List())) return;
  remember::RecordVerify(cfg, r, std::time(nullptr));
  // A failed save is only reported: the exit status still tells the state of the backup.
  if (base::Error err = cfg.Save()) {
    std::fprintf(stderr, "无法保存设置：%s\n", words::say(err).c_str());
  }
}

int runVerify(const VerifyArgs& a) {
  backup::VerifyOptions o;
  o.Dst = a.dst;
  o.History = a.history;
  o.RepairFrom = a.repairFrom;
  // Has to come before Verify, which blocks until the check ends and learns of a Ctrl-C through
  // this token.
  cancelOnSignals(o.Cancel);
  const bool live = stderrIsTerminal();
  if (live) o.Progress = progressReporter(words::verifyProgressLine);
  backup::VerifyResult r = backup::Verify(o);
  if (live) progressLine("");
  // Tested before the general error, because a cancel arrives in r.err as well. JSON readers still
  // get a complete object with the partial counts; in text mode nothing goes to stdout.
  if (base::isError(r.err, base::cancelledError())) {
    if (a.asJson) printJson(r, true);
    std::fputs("校验已取消\n", stderr);
    return exitStatus(kExitSigint);
  }
  if (r.err) {
    std::fprintf(stderr, "kelvo-cli verify: %s\n", words::say(r.err).c_str());
    // A locked destination has its own status, so a script can tell "try again later" from a real
    // failure.
    return exitStatus(base::isError(r.err, backup::ErrLocked) ? kExitLocked : kExitError);
  }
  // Done for a damaged backup too, so the settings also learn of a verify that found problems.
  recordIfRemembered(a.dst, r);
  a.asJson ? printJson(r, false) : printText(r);
  // Faults in the backup are a result and not an error of the command, hence kExitPartial and not
  // kExitError.
  return exitStatus(r.sound() ? kExitOk : kExitPartial);
}

}  // namespace

Runner verifyCommand(CLI::App& sub) {
  auto a = std::make_shared<VerifyArgs>();
  sub.add_flag("--history", a->history, "read every run of the history too");
  sub.add_option("--repair", a->repairFrom,
                 "copy each damaged or missing file of the current backup (with --history,\n"
                 "of its runs too) again from SRC where SRC still holds the version the\n"
                 "backup recorded (a damaged copy of the current backup is kept in the\n"
                 "history); otherwise say that version is lost and leave it as it is")
      ->type_name("SRC");
  addJsonFlag(sub, a->asJson,
              "print {\"checked\", \"damaged\", \"missing\", \"repaired\", \"lost\",\n"
              "\"unreadable\", \"unrecorded\", \"recorded\", \"bytes\", \"cancelled\",\n"
              "\"findings\", \"runs_without_record\", \"notes\"}");
  sub.add_option("DST", a->dst, "the backup to read back")->type_name("")->required();
  closeHelp(
      sub,
      "Reads every file of the backup in DST back and compares it with the SHA-256 digest\n"
      "that the backup's record keeps of it (made when it was copied). Names each file\n"
      "whose bytes or size differ, each entry the record names that the drive lacks, each\n"
      "entry the drive holds that the record does not name, and each one the drive cannot\n"
      "read. A file without a digest (copied by an older Kelvo) gets one recorded now;\n"
      "otherwise nothing on the drive changes, times included.\n"
      "A verify of the remembered backup's destination is kept in the settings as its last\n"
      "verify, which the window shows beside the last backup.\n"
      "\n"
      "Progress goes to stderr when that is a terminal. Ctrl-C cancels; a second Ctrl-C ends\n"
      "it at once.",
      {{kExitOk, "every file is sound"},
       {kExitError, "refused or failed (no backup record in DST, say)"},
       {kExitPartial, "damage found (repaired or not); it is listed"},
       {kExitLocked, "a run is writing into DST (its DST/.kelvo-history/lock names it)"}});
  // The closure shares ownership of the arguments, which the parser fills after this function has
  // returned.
  return [a] { return runVerify(*a); };
}

}  // namespace kelvo::cli
