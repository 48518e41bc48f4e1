/*
 * Keeps the last backup's destination in the settings and turns those settings into options for a
 * new run. A destination has two forms: the plain path LastDst, and the drive's UUID, label and
 * folder. Once LastDstUUID is set, Locate goes by UUID and folder and no longer reads LastDst.
 * Prepare chains the steps: check the settings, tie a plain path to its drive, locate the
 * destination, fill the options.
 */
#include "remember/remember.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/confined.h"
#include "base/fd.h"
#include "base/listing.h"
#include "base/locations.h"
#include "base/path.h"
#include "config/backup_excludes.h"
#include "junk/rules.h"

namespace kelvo::remember {

namespace {

// The folder on the drive as a clean relative path; nullopt when it would leave the drive (a
// hand-edited file) or is absolute.
std::optional<std::string> folderOnDrive(const std::string& folder) {
  if (folder.empty()) return "";
  if (base::path::isAbs(folder)) return std::nullopt;
  // Cleaned before the test, so that a climb hidden in the middle shows: a/../../b becomes ../b
  // and is refused, while a/../b becomes b. A name such as ..b stays allowed.
  std::string clean = base::path::clean(folder);
  if (clean == ".") return "";
  if (clean == ".." || clean.starts_with("../")) return std::nullopt;
  return clean;
}

// Whether the folder `folder` of the drive mounted at `top` is reached from the drive's top folder
// without a link and without leaving the drive, as far as it exists (the run makes the rest).
// ENOENT: the drive's top folder itself is gone (unplugged since it was listed).
std::expected<bool, int> onTheDrive(const std::string& top, const std::string& folder) {
  base::Fd fd(::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return std::unexpected(errno);
  base::Descent way = base::descend(fd.get(), base::path::relElements(folder));
  return way.fd || way.err == ENOENT;
}

// A path of the settings that a run would take: absolute, or refused with its key named (a
// relative one would be taken from wherever the run happens to start).
std::optional<base::Error> relativeSetting(const char* key, const std::string& value) {
  if (value.empty() || base::path::isAbs(value)) return std::nullopt;
  return base::Error::make(ErrorKind::NotAbsolute, {key, value});
}

// `dst` must lie on `d`, since the folder is cut from it by the length of the drive's path; both
// callers get `d` from drives::Holding. LastDst is left as it is.
void setDrive(config::Config& cfg, const drives::Drive& d, const std::string& dst) {
  std::string top = base::path::clean(d.Path), p = base::path::clean(dst);
  cfg.LastDstUUID = d.UUID;
  cfg.LastDstLabel = d.Name;
  cfg.LastDstFolder = p == top ? "" : p.substr(base::path::relStart(top));
}

std::string driveName(const config::Config& cfg) {
  return cfg.LastDstLabel.empty() ? cfg.LastDstUUID : cfg.LastDstLabel;
}

}  // namespace

void SetDestination(config::Config& cfg, const std::string& dst,
                    const std::vector<drives::Drive>& drives) {
  cfg.LastDst = base::path::clean(dst);
  // Cleared first: a UUID left from the previous destination would make Locate ignore the new
  // path.
  cfg.LastDstUUID.clear();
  cfg.LastDstLabel.clear();
  cfg.LastDstFolder.clear();
  const drives::Drive* d = drives::Holding(drives, cfg.LastDst);
  if (d && !d->UUID.empty()) setDrive(cfg, *d, cfg.LastDst);
}

bool TieToDrive(config::Config& cfg, const std::vector<drives::Drive>& drives) {
  // A destination already tied keeps its UUID, even if another drive is now mounted at the same
  // path.
  if (!cfg.LastDstUUID.empty() || cfg.LastDst.empty()) return false;
  const drives::Drive* d = drives::Holding(drives, cfg.LastDst);
  if (!d || d->UUID.empty()) return false;
  setDrive(cfg, *d, cfg.LastDst);
  return true;
}

// The result points into `drives`, so it is valid only while that vector lives unchanged.
const drives::Drive* RememberedDrive(const config::Config& cfg,
                                     const std::vector<drives::Drive>& drives) {
  if (cfg.LastDstUUID.empty()) return nullptr;
  for (const drives::Drive& d : drives) {
    if (d.UUID == cfg.LastDstUUID) return &d;
  }
  return nullptr;
}

std::expected<std::string, base::Error> Locate(const config::Config& cfg,
                                               const std::vector<drives::Drive>& drives) {
  if (cfg.LastDstUUID.empty()) {
    if (cfg.LastDst.empty()) return std::unexpected(ErrIncomplete);
    if (drives::InMountFolders(cfg.LastDst) && !drives::Holding(drives, cfg.LastDst)) {
      return std::unexpected(
          base::Error::wrap(ErrorKind::DriveAbsentNamed, {cfg.LastDst}, ErrDriveAbsent));
    }
    return cfg.LastDst;
  }
  // Checked before the drive is looked up, so a bad folder is reported even while the drive is
  // unplugged.
  std::optional<std::string> folder = folderOnDrive(cfg.LastDstFolder);
  if (!folder) {
    return std::unexpected(base::Error::make(ErrorKind::BadFolder, {cfg.LastDstFolder}));
  }
  const drives::Drive* d = RememberedDrive(cfg, drives);
  if (!d) {
    return std::unexpected(
        base::Error::wrap(ErrorKind::DriveAbsentNamed, {driveName(cfg)}, ErrDriveAbsent));
  }
  std::string dst = folder->empty() ? d->Path : base::path::join(d->Path, *folder);
  auto on = onTheDrive(d->Path, *folder);
  // No value means the drive's top could not be opened, which counts as an absent drive whatever
  // the errno. A value of false, handled below, means the top opened but the way to the folder
  // failed other than by a missing part.
  if (!on) {
    return std::unexpected(
        base::Error::wrap(ErrorKind::DriveAbsentNamed, {driveName(cfg)}, ErrDriveAbsent));
  }
  if (!*on) return std::unexpected(base::Error::make(ErrorKind::OffTheDrive, {dst}));
  return dst;
}

bool Complete(const config::Config& cfg) {
  // A UUID alone is enough for the destination; LastDst may then be empty.
  return !cfg.LastSrc.empty() && (!cfg.LastDst.empty() || !cfg.LastDstUUID.empty());
}

std::vector<std::string> Excludes(const config::Config& cfg, const std::string& src) {
  config::ExcludeChoice choice{
      .junk = cfg.ExcludeJunk, .topHidden = cfg.SkipHidden, .caches = cfg.ExcludeJunk};
  // Only the patterns are returned; Prepare also passes on the rules with markers, through Marked.
  return config::backupExcludes(cfg, src, config::excludeText(cfg), choice).patterns;
}

std::vector<backup::MarkedExclude> Marked(const std::vector<junk::Rule>& rules) {
  std::vector<backup::MarkedExclude> out;
  for (const junk::Rule& r : rules) out.push_back({r.Name, r.Kind == junk::KindDir, r.Markers});
  return out;
}

std::expected<backup::Options, base::Error> Prepare(config::Config& cfg,
                                                    const std::vector<drives::Drive>& drives) {
  if (!Complete(cfg)) return std::unexpected(ErrIncomplete);
  if (auto e = relativeSetting("last_src", cfg.LastSrc)) return std::unexpected(*e);
  // With a UUID set, LastDst plays no part in the run, so a relative value there is no reason to
  // refuse.
  if (cfg.LastDstUUID.empty()) {
    if (auto e = relativeSetting("last_dst", cfg.LastDst)) return std::unexpected(*e);
  }
  // Must come before Locate, so that a newly tied destination is also checked for links on its
  // way. The result is not passed on: a caller that wants to keep the tie has to save `cfg`.
  TieToDrive(cfg, drives);
  std::expected<std::string, base::Error> dst = Locate(cfg, drives);
  if (!dst) return std::unexpected(dst.error());
  backup::Options o;
  o.Src = cfg.LastSrc;
  o.Dst = *dst;
  config::ExcludeChoice choice{.junk = cfg.ExcludeJunk, .topHidden = cfg.SkipHidden};
  config::BackupExcludes ex =
      config::backupExcludes(cfg, cfg.LastSrc, config::excludeText(cfg), choice);
  o.Excludes = std::move(ex.patterns);
  o.MarkedExcludes = Marked(ex.marked);
  o.VerifyHash = cfg.VerifyHash;
  o.DeleteStale = cfg.DeleteStale;
  o.History = true;
  o.HistoryDays = cfg.HistoryDays;
  // Read after TieToDrive, so a tie made in this very call counts too.
  o.SayReadable = !cfg.LastDstUUID.empty();
  return o;
}

}  // namespace kelvo::remember
