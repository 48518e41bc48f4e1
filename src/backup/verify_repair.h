#pragma once

#include <memory>
#include <string>
#include <vector>

#include "backup/record.h"
#include "backup/verify.h"
#include "base/cancel.h"
#include "base/error.h"
#include "base/fd.h"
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

// A damaged or missing file of a history run, with the run's folder that holds it (open; null
// where the drive lacks that folder) and its name there.
struct HistoryRepairItem {
  VerifyFinding* finding;
  EntryRecord entry;
  std::shared_ptr<base::Fd> dir;
  std::string name;
  std::string shown;  // where it is, in messages
};

// Puts the recorded version of each history item back where the source `src` still holds it,
// proven by the digest the record keeps (a version without one cannot be proven and is lost):
// the copy is made beside it under a temporary name, read back against that digest, and only then
// renamed over the damaged one, which holds no byte the record wants. Sets each finding's Mend;
// a version the source no longer holds is lost, and left as it is, and so is one whose folder the
// run no longer has (that one fails). The caller holds the destination's lock.
void repairHistoryFromSource(const std::string& src, std::vector<HistoryRepairItem>& items,
                             const base::CancelToken& cancel);

}  // namespace kelvo::backup
