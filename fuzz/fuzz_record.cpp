// The backup's record as read from a drive, which may hold anything: a record is read whole or
// refused, never read past its end, and what it gives reads back the same once written again.
#include "backup/record.h"
#include "fuzz_support.h"

using namespace kelvo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<backup::EntryRecord> entries;
  base::Error err = backup::parseRecord(
      fuzz::bytes(data, size), [&](backup::EntryRecord&& e) { entries.push_back(std::move(e)); });
  if (err) return 0;
  std::vector<backup::EntryRecord> again;
  err = backup::parseRecord(backup::encodeRecord(entries),
                            [&](backup::EntryRecord&& e) { again.push_back(std::move(e)); });
  fuzz::check(!err, "a record written from what was read is read back");
  fuzz::check(again == entries, "and gives the same entries");
  return 0;
}
