#pragma once

#include <expected>
#include <string>
#include <vector>

#include "backup/mirror.h"
#include "base/error.h"
#include "config/config.h"
#include "drives/drives.h"

// The remembered backup: what was last started (source, destination, options), kept in the
// settings, and run again by itself when its drive is plugged in or from kelvo-cli. Shared by the
// window and the command line.
namespace kelvo::remember {

// What can go wrong with the remembered backup. Each comment names the fields.
enum class ErrorKind : unsigned char {
  DriveAbsent,        // none
  Incomplete,         // none
  NotAbsolute,        // the setting's key, its value
  DriveAbsentNamed,   // the drive's name or the plain folder
  BadFolder,          // the folder on the drive
  OffTheDrive,        // the destination
  Last = OffTheDrive  // stays the last
};
constexpr base::Kind kindOf(ErrorKind k) {
  return {base::Area::Remember, static_cast<int>(k)};
}

// The remembered destination's drive is not mounted (by its UUID, wherever it was).
inline const base::Error ErrDriveAbsent = base::Error::make(ErrorKind::DriveAbsent);
// No source or no destination has been remembered yet.
inline const base::Error ErrIncomplete = base::Error::make(ErrorKind::Incomplete);

// Records `dst` as the destination: the drive that holds it (by its UUID) and the folder on that
// drive, or a plain folder where no drive with a UUID holds it.
void SetDestination(config::Config& cfg, const std::string& dst,
                    const std::vector<drives::Drive>& drives);

// Ties a plain destination of an older settings file that lies on a drive to that drive's UUID;
// true when it did (the caller saves).
bool TieToDrive(config::Config& cfg, const std::vector<drives::Drive>& drives);

// The drive the destination is remembered on, when it is mounted now; nullptr otherwise.
const drives::Drive* RememberedDrive(const config::Config& cfg,
                                     const std::vector<drives::Drive>& drives);

// Where the destination is now: on its drive wherever that is mounted, or the plain folder.
// ErrDriveAbsent (wrapped, with the drive's name) when the drive is not mounted, also for a plain
// folder in the system's mount folders that no mounted drive holds (writing there would fill the
// system disk); ErrIncomplete when nothing is remembered.
std::expected<std::string, base::Error> Locate(const config::Config& cfg,
                                               const std::vector<drives::Drive>& drives);

// Both a source and a destination are remembered.
bool Complete(const config::Config& cfg);

// The exclusion patterns of a remembered run of `src`, as the window makes them: the junk names
// (with ExcludeJunk), the lines of the exclusion box, and the home folder's hidden top folders
// (with SkipHidden, when `src` is the home folder).
std::vector<std::string> Excludes(const config::Config& cfg, const std::string& src);
// The junk rules with markers as the backup leaves them out.
std::vector<backup::MarkedExclude> Marked(const std::vector<junk::Rule>& rules);

// The remembered backup ready to run, with history on (a run that starts by itself never loses
// what it replaces). Ties an older plain destination to its drive on the way (see TieToDrive).
std::expected<backup::Options, base::Error> Prepare(config::Config& cfg,
                                                    const std::vector<drives::Drive>& drives);

}  // namespace kelvo::remember
