#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "backup/mirror.h"
#include "base/cancel.h"
#include "base/error.h"

// Reading a backup back: every file of the current backup (and of each history run) against the
// digests its record keeps, and mending what the source still holds.
namespace kelvo::backup {

// What is wrong with one entry.
enum class Fault : uint8_t {
  Damaged,     // its bytes (or its size, or its kind, or a link's text) differ from the record
  Missing,     // in the record, not on the drive
  Unrecorded,  // on the drive, not in the record (a folder counts once with all it holds)
  Unreadable,  // the drive could not read it: `code` says why
};

// What a repair from the source made of a fault.
enum class Mend : uint8_t {
  None,      // no repair asked for, or none possible (an entry not in the record)
  Repaired,  // copied again from the source, which still holds the recorded version
  Lost,      // the source holds another version (or none): the recorded one is gone
  Failed,    // the source holds it, but the copy failed: `mendError` says why
};

struct VerifyFinding {
  Fault fault;
  std::string version;  // "" for the current backup, else the history run's name
  std::string rel;
  int code = 0;  // Unreadable: the errno of the read
  Mend mend = Mend::None;
  base::Error mendError;
};

struct VerifyOptions {
  std::string Dst;
  bool History = false;    // every run of the history too
  // The source to mend from ("" none): the current backup, and with History the runs too.
  std::string RepairFrom;
  // Reports while reading: Current the entry (history ones as "RUN/REL"), the files and bytes
  // read so far and in all. Called on the verify's threads, one call at a time.
  std::function<void(const Progress&)> Progress;
  base::CancelToken Cancel;
  int Threads = 2;  // threads that read and hash
};

struct VerifyResult {
  int64_t Checked = 0;  // files and links compared with the record
  int64_t Bytes = 0;    // bytes read
  int64_t Damaged = 0, Missing = 0, Unrecorded = 0, Unreadable = 0;
  int64_t Repaired = 0, Lost = 0;
  int64_t Recorded = 0;  // digests the record lacked, made now from the copies and kept
  std::vector<VerifyFinding> Findings;  // in the order of the tree, the current backup first
  static constexpr size_t kKeptFindings = 100'000;
  std::vector<std::string> RunsWithoutRecord;  // history runs that keep no record: not read
  // Why the digests made now could not be kept (a drive this user may not write, say); the
  // verify itself stands.
  base::Error DigestsNotKept;
  base::Error err;  // a refusal, ErrLocked, base::cancelledError() (counts so far), or a failure

  bool sound() const { return Damaged + Missing + Unrecorded + Unreadable == 0; }
};

// Reads the backup in `o.Dst` back. Changes nothing on the drive but the record's missing
// digests (the record rewritten whole) and, with `RepairFrom`, the entries it mends: a damaged
// copy of the current backup is moved into a history run of its own first; one of a history run
// is replaced only by a copy proven to hold the recorded bytes.
VerifyResult Verify(const VerifyOptions& o);

}  // namespace kelvo::backup
