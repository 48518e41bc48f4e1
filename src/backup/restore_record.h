#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backup/record.h"

// What restore gives back from the backup's record: bits, owners, times and attributes exactly as
// they were backed up, whatever the drive that held the copies kept of them.
namespace kelvo::backup {

// The record's entries of the version `version` ("" for the current backup) of the backup in
// `dst`, at or below `rel`, in the order of the tree; nullopt where that version has no record
// (or a damaged one).
std::optional<std::vector<EntryRecord>> recordUnder(const std::string& dst,
                                                    const std::string& version,
                                                    const std::string& rel);

// The versions whose records tell how entries stood after the run `run`, nearest first: each
// later run, those deleted since too (their records stay for the dates before them), then the
// current backup (""). nullopt where a later run keeps no record (it ran before records were
// kept, or its old record was damaged): the copies then keep what the drive held.
std::optional<std::vector<std::string>> recordsAfter(const std::string& dst,
                                                     const std::string& run);

struct RecordApplied {
  bool top = false;  // the restored entry itself was in the record
  int64_t attributesRefused = 0;  // attributes the restore's drive did not take
  int64_t relinked = 0;  // links the backup's drive held as files, made links again
};

// Gives the restored copy `name` in the open folder `dirFd` (the backup's entry `rel`) what the
// record says of each of its entries, deepest first: owner and group (where this process may set
// them), attributes, bits and time. An entry that is not of the recorded kind is left as copied.
RecordApplied applyRecord(int dirFd, const std::string& name, const std::string& rel,
                          const std::vector<EntryRecord>& entries);

}  // namespace kelvo::backup
