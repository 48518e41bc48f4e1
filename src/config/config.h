#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "junk/rules.h"

namespace kelvo::config {

// What can go wrong with the settings. Each comment names the fields.
enum class ErrorKind : unsigned char {
  NoPlace,        // none; wraps why the private folder cannot be used
  Last = NoPlace  // stays the last
};
constexpr base::Kind kindOf(ErrorKind k) {
  return {base::Area::Config, static_cast<int>(k)};
}

inline constexpr int64_t kHistoryDays = 90;
inline constexpr int64_t kRemindDays = 7;

// When the remembered backup runs by itself: when its drive is plugged in, every hour or every
// day while the drive is connected (and a run missed meanwhile at the next plug-in), or never.
enum class Schedule { PlugIn, Hourly, Daily, Off };

// How a run ended: finished (with or without failed entries), stopped by the user, or refused
// or failed as a whole.
enum class RunOutcome { None, Done, DoneWithFailures, Cancelled, Error };

// The original place of a backup that the user confirmed for restores: the backup as the
// remembered destination is kept (its drive's UUID and the folder on it, else its path) and the
// folder it was made from.
struct ConfirmedOrigin {
  std::string DstUUID;
  std::string DstFolder;
  std::string Dst;
  std::string Src;
  bool operator==(const ConfirmedOrigin&) const = default;
};

// The user's settings. A list that was never set (missing or null in the file) stays nullopt and is
// written back as null; an emptied list is written as [].
struct Config {
  std::optional<std::vector<junk::Rule>> CustomRules;
  std::optional<std::vector<std::string>> BackupExcludes;
  std::string LastSrc;
  std::string LastDst;
  // Backups keep what they replace and remove, for this many days (files without these keys
  // load with the defaults).
  bool History = true;
  int64_t HistoryDays = kHistoryDays;
  // The remembered destination's drive: its file-system UUID ("" when the destination is a plain
  // folder), its name as last seen and the folder on it ("" for its top). LastDst is where the
  // destination was when the backup was last started.
  std::string LastDstUUID;
  std::string LastDstLabel;
  std::string LastDstFolder;
  // The remembered backup's options, as they were when the user remembered it.
  bool ExcludeJunk = true;
  bool SkipHidden = true;
  bool DeleteStale = false;
  bool VerifyHash = false;
  // The backup view's options as last ticked, for the backups started by hand: a separate record,
  // so that a one-off run (one that deletes, say) never changes what the remembered backup does.
  // A file without them starts the view with the remembered backup's options.
  struct FormOptions {
    bool ExcludeJunk = true;
    bool SkipHidden = true;
    bool DeleteStale = false;
    bool VerifyHash = false;
  } Form;
  // BackupExcludes holds the exclusion box as the user left it: Load adds no default back.
  bool ExcludesAsIs = false;
  // The main window's size (0: the standard size) and its tab in front.
  int64_t WindowWidth = 0;
  int64_t WindowHeight = 0;
  int64_t WindowTab = 0;
  // When the remembered backup runs by itself; start in the tray at login.
  Schedule AutoBackup = Schedule::PlugIn;
  bool StartAtLogin = false;
  // Remind once a day when the remembered backup has not succeeded for RemindDays days (while
  // it runs by itself at all); LastReminder is when that was last said.
  bool Remind = true;
  int64_t RemindDays = kRemindDays;
  int64_t LastReminder = 0;
  // The remembered backup's last run, whoever started it (the window or kelvo-cli): when it
  // ended (seconds since the epoch; 0: never), how, and the failed entries of a finished run.
  // LastSuccess is the end of the last run that finished; RememberedAt when the definition was
  // made, from which a backup that never succeeded counts its age.
  int64_t LastRunTime = 0;
  RunOutcome LastRunOutcome = RunOutcome::None;
  int64_t LastRunFailed = 0;
  int64_t LastSuccess = 0;
  int64_t RememberedAt = 0;
  // The remembered backup's last verify, whoever ran it (the window or kelvo-cli): when it ended
  // (0: never) and what it left wrong (damaged, missing, unreadable or unrecorded entries not
  // mended).
  int64_t LastVerifyTime = 0;
  int64_t LastVerifyProblems = 0;
  // The remembered backup reads itself back once a month while its drive is connected.
  bool AutoVerify = true;
  // Backups whose original place the user confirmed once, restores to there asking no more.
  std::vector<ConfirmedOrigin> ConfirmedOrigins;

  // Writes the record to Path(), creating its folder; the record itself is left as it is. A
  // newer last run of the same definition in the file (recorded meanwhile by another process)
  // is kept rather than written over, and so are original places confirmed meanwhile.
  base::Error Save() const;
};

// Takes the last run and the last verify of `newer` into `cfg`, each when it is of the same
// remembered definition and later; true when it took either.
bool adoptNewerRun(Config& cfg, const Config& newer);

// The texts the file writes for a schedule and an outcome, and back (nullopt: none of them).
const char* scheduleKey(Schedule s);
std::optional<Schedule> scheduleFromKey(const std::string& key);
const char* outcomeKey(RunOutcome o);
std::optional<RunOutcome> outcomeFromKey(const std::string& key);

Config Default();
// "kelvo/config.json" in the per-user configuration folder; without one (no HOME), "config.json"
// in a folder of this user's alone in the runtime folder. An error when neither is to be had.
std::expected<std::string, base::Error> Path();
// The file at Path(), or the defaults when it is missing, unreadable or invalid. Never fails.
Config Load();

// When the settings file exists but cannot be used (unreadable, not a regular file, not valid
// settings), renames it beside itself to "config.json.bad" (".bad.2", … when taken), so that no
// later save replaces it, and returns its new path; "" when there is nothing to keep.
std::string SetAsideUnusable();

// The encoded file content, exactly as Save writes it.
std::string encode(const Config& cfg);
// The record a file content decodes to, or nullopt when the content is invalid.
std::optional<Config> decode(const std::string& text);

// The built-in rules followed by the user's rules; a new list on every call.
std::vector<junk::Rule> rulesFromConfig(const Config& cfg);

}  // namespace kelvo::config
