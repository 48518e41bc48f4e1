#pragma once

#include <string>
#include <vector>

#include "backup/record.h"
#include "backup/verify.h"
#include "base/cancel.h"
#include "base/error.h"
#include "base/stored_names.h"

// Mending the current backup from its source, for the verify.
namespace kelvo::backup {

// A damaged or missing file of the current backup and what the record says of it.
struct RepairItem {
  VerifyFinding* finding;
  EntryRecord entry;
  std::string madeDigest;  // the source's digest, where the record had none and it was mended
};

// Copies each item again from the source folder `src` where the source still holds the recorded
// version (the same digest; where the record keeps none, the same size and time), the damaged
// copy moved into a history run first; sets each finding's Mend. The caller holds the
// destination's lock on the open folder `dstFd` (shown as `dst`), whose drive holds the entries
// of `held` under those names.
void repairFromSource(int dstFd, const std::string& dst, const std::string& src,
                      const base::StoredNames& held, std::vector<RepairItem>& items,
                      const base::CancelToken& cancel);

}  // namespace kelvo::backup
