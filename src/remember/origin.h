#pragma once

#include <string>
#include <vector>

#include "config/config.h"
#include "drives/drives.h"

// Which original place this machine knows for a backup: a restore to where the entries came from
// goes only there. A backup's own record on its drive says where it was made, but a drive prepared
// elsewhere (or another user's backup) could name any folder of this machine.
namespace kelvo::remember {

// True when `origin` is the backup at `dst`'s original place as this machine knows it: the
// remembered source while `dst` is the remembered destination, or an origin the user confirmed
// for this backup (by its drive's UUID and the folder on it, wherever that drive is mounted).
bool OriginKnown(const config::Config& cfg, const std::string& dst, const std::string& origin,
                 const std::vector<drives::Drive>& drives);

// Records that the user confirmed `origin` as the original place of the backup at `dst`.
void ConfirmOrigin(config::Config& cfg, const std::string& dst, const std::string& origin,
                   const std::vector<drives::Drive>& drives);

}  // namespace kelvo::remember
