#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"

// What a backup leaves out, decided in one place for the window and kelvo-cli alike.
namespace kelvo::config {

// Which of the usual exclusions apply (the window's two check boxes).
struct ExcludeChoice {
  bool junk = true;       // what the junk rules find, built-in and the user's
  bool topHidden = true;  // the hidden folders at the top of the home folder, when it is the source
  bool caches = true;     // the tools' caches in the home folder, when it is the source
};

struct BackupExcludes {
  // Junk names, then the user's patterns, then the hidden folders and the caches: what the run is
  // given.
  std::vector<std::string> patterns;
  // The junk rules with markers: left out only where a marker stands beside them.
  std::vector<junk::Rule> marked;
  std::vector<std::string> hidden;  // the hidden folders added, as bare names
  // The caches' folders, relative to the home folder; each is left out with the folders around it
  // that hold nothing else (below the home folder's top).
  std::vector<std::string> caches;
  bool srcIsHome = false;           // whether the source is the home folder
};

// The exclusion patterns of a backup of `src`. `userText` holds the user's own patterns, one a
// line, as the window's exclusion field shows them (see patternLines).
BackupExcludes backupExcludes(const Config& cfg, std::string_view src, std::string_view userText,
                              ExcludeChoice choice);

// The settings' backup exclusions as the window's exclusion field first shows them: one a line.
std::string excludeText(const Config& cfg);

// The lines of `text` with the white space around each removed (the Unicode spaces that an input
// method types too), blank lines left out.
std::vector<std::string> patternLines(std::string_view text);

// Names of the directories directly in `dir` that begin with "." (links excluded), in byte order;
// empty when `dir` cannot be listed.
std::vector<std::string> topHiddenExcludes(const std::string& dir);

}  // namespace kelvo::config
