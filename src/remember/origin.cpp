/*
 * Judges whether a folder claimed as a backup's original place is vouched for by the settings, and
 * adds a claim the user accepted. The check tries the remembered source and destination first,
 * then searches cfg.ConfirmedOrigins. Search and insertion both build their entry through
 * confirmationOf, so the two sides compare in the same normal form.
 */
#include "remember/origin.h"

#include <algorithm>

#include "base/path.h"
#include "remember/remember.h"

namespace kelvo::remember {

namespace {

// The backup at `dst` as the settings name it, with `origin`: by its drive's UUID and the folder
// on that drive where a drive with a UUID holds it (its mount point may change), else by its path.
config::ConfirmedOrigin confirmationOf(const std::string& dst, const std::string& origin,
                                       const std::vector<drives::Drive>& drives) {
  config::ConfirmedOrigin c;
  c.Dst = base::path::clean(dst);
  c.Src = base::path::clean(origin);
  const drives::Drive* d = drives::Holding(drives, c.Dst);
  if (d && !d->UUID.empty()) {
    std::string top = base::path::clean(d->Path);
    c.DstUUID = d->UUID;
    // With the drive at /media/usb, /media/usb/a/b is kept as a/b, and the drive's top itself as
    // an empty folder.
    c.DstFolder = c.Dst == top ? "" : c.Dst.substr(base::path::relStart(top));
  }
  return c;
}

bool sameConfirmation(const config::ConfirmedOrigin& a, const config::ConfirmedOrigin& b) {
  if (a.Src != b.Src || a.DstUUID != b.DstUUID) return false;
  // With a UUID the full path is ignored: /media/usb/a and /mnt/a match when UUID and folder
  // agree. An entry with a UUID never matches one without.
  return a.DstUUID.empty() ? a.Dst == b.Dst : a.DstFolder == b.DstFolder;
}

bool isRememberedSource(const config::Config& cfg, const std::string& dst,
                        const std::string& origin, const std::vector<drives::Drive>& drives) {
  if (!Complete(cfg) || !base::path::isAbs(cfg.LastSrc)) return false;
  if (base::path::clean(cfg.LastSrc) != base::path::clean(origin)) return false;
  // Compares with where the destination is now, so an absent drive makes this false.
  std::expected<std::string, base::Error> at = Locate(cfg, drives);
  return at && base::path::clean(*at) == base::path::clean(dst);
}

}  // namespace

bool OriginKnown(const config::Config& cfg, const std::string& dst, const std::string& origin,
                 const std::vector<drives::Drive>& drives) {
  if (origin.empty() || !base::path::isAbs(origin)) return false;
  if (isRememberedSource(cfg, dst, origin, drives)) return true;
  config::ConfirmedOrigin wanted = confirmationOf(dst, origin, drives);
  return std::ranges::any_of(cfg.ConfirmedOrigins, [&](const config::ConfirmedOrigin& c) {
    return sameConfirmation(c, wanted);
  });
}

void ConfirmOrigin(config::Config& cfg, const std::string& dst, const std::string& origin,
                   const std::vector<drives::Drive>& drives) {
  if (OriginKnown(cfg, dst, origin, drives)) return;
  cfg.ConfirmedOrigins.push_back(confirmationOf(dst, origin, drives));
}

}  // namespace kelvo::remember
