#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "junk/rules.h"

namespace kelvo::config {

inline constexpr int64_t kHistoryDays = 90;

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
  // The backup view's options as they were when a backup last started.
  bool ExcludeJunk = true;
  bool SkipHidden = true;
  bool DeleteStale = false;
  bool VerifyHash = false;
  // BackupExcludes holds the exclusion box as the user left it: Load adds no default back.
  bool ExcludesAsIs = false;
  // The main window's size (0: the standard size) and its tab in front.
  int64_t WindowWidth = 0;
  int64_t WindowHeight = 0;
  int64_t WindowTab = 0;
  // Back up when the remembered drive is plugged in; start in the tray at login.
  bool AutoBackup = false;
  bool StartAtLogin = false;

  // Writes the record to Path(), creating its folder; the record itself is left as it is.
  base::Error Save() const;
};

Config Default();
// "kelvo/config.json" in the per-user configuration folder, else under TMPDIR or /tmp.
std::string Path();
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
