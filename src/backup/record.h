#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backup/errors.h"
#include "base/error.h"
#include "base/fd.h"

// The backup's own record of every entry it holds, kept beside the copies: what a drive may not
// keep of an entry (its bits, owner, exact time, link text, extended attributes, its own name)
// and what restore gives back from it. One record for the current backup and one for each run
// of the history (the entries that run kept, as they were before it).
//
// The file: "KELVOREC", a 32-bit version and 32 reserved bits; then each entry as a 32-bit length
// and that many bytes; then a 32-bit 0xFFFFFFFF, the 64-bit count of entries and a 64-bit FNV-1a
// sum of every byte between the header and the end mark. All numbers little-endian, the same on
// every system. A reader skips what an entry holds after the fields it knows, so later versions
// can add fields at its end.
namespace kelvo::backup {

// The current backup's record, in the history folder.
inline constexpr const char* kRecordName = "backup.record";
// The record of a history run, beside its folder: "RUN.record".
std::string runRecordName(const std::string& run);

struct Xattr {
  std::string name;
  std::string value;
  bool operator==(const Xattr&) const = default;
};

struct EntryRecord {
  std::string rel;     // the entry's own path below the backup's top, as the source names it
  std::string stored;  // the name the drive holds it under, where that is not its own; else ""
  mode_t mode = 0;     // type and bits
  uint32_t uid = 0;
  uint32_t gid = 0;
  std::string owner;  // the owner's and group's names when backed up; "" where unknown
  std::string group;
  int64_t mtimeSec = 0;
  uint32_t mtimeNsec = 0;
  int64_t size = 0;
  // When the source entry itself last changed (its change time there): while it is the same, so
  // are its owner, bits, attributes and link text, and they need not be read again.
  int64_t changedSec = 0;
  uint32_t changedNsec = 0;
  std::string link;  // a link's text
  std::vector<Xattr> xattrs;
  std::string digest;  // the content's SHA-256 (32 bytes) where known
  bool operator==(const EntryRecord&) const = default;
};

inline constexpr uint32_t kRecordVersion = 1;
inline constexpr size_t kRecordHeader = 16;

// Whether `a` comes before `b` in the order of the tree: a folder, then what it holds, its
// entries by the bytes of their names (a "/" sorts before every byte of a name).
bool treeBefore(std::string_view a, std::string_view b);

// The bytes of one entry, and back; nullopt for bytes that are no entry.
std::string encodeEntry(const EntryRecord& e);
std::optional<EntryRecord> decodeEntry(std::string_view bytes);

// A whole record of `entries`, as RecordWriter writes it.
std::string encodeRecord(const std::vector<EntryRecord>& entries);
// Reads a whole record from memory, calling `each` for every entry in order. Fails on anything
// that is not a complete record of a known version: a record cut short is no record.
base::Error parseRecord(std::string_view bytes,
                        const std::function<void(EntryRecord&&)>& each);

// Writes a record into an open folder: whole under a temporary name, flushed, then renamed over
// the old one, so that a run killed at any moment leaves the old record as it was.
class RecordWriter {
 public:
  // `dirFd` stays the caller's and open until commit; `shown` names the record in messages.
  RecordWriter(int dirFd, std::string name, std::string shown);
  ~RecordWriter();  // a record not committed is taken away
  RecordWriter(const RecordWriter&) = delete;
  RecordWriter& operator=(const RecordWriter&) = delete;

  void add(const EntryRecord& e);
  // Entries already framed as a record holds them (read from one): `entries` of them.
  void addFramed(std::string_view framed, uint64_t entries);
  base::Error commit();

 private:
  void put(std::string_view bytes);
  void drain();

  int dirFd_;
  std::string name_, shown_, tmp_;
  base::Fd fd_;
  std::string buf_;
  uint64_t count_ = 0;
  uint64_t sum_;
  base::Error err_;
};

// Reads a record from an open folder one entry at a time, in order.
class RecordReader {
 public:
  // nullptr with no error where the folder holds no such record.
  static std::expected<std::unique_ptr<RecordReader>, base::Error> open(int dirFd,
                                                                       const std::string& name,
                                                                       const std::string& shown);
  ~RecordReader();
  RecordReader(const RecordReader&) = delete;
  RecordReader& operator=(const RecordReader&) = delete;

  // The next entry into `e`, whose strings keep their room; false at the end (the end mark and
  // sums checked), or the error.
  std::expected<bool, base::Error> next(EntryRecord& e);
  // Where in the file the entries read so far end.
  uint64_t offset() const { return offset_; }

 private:
  RecordReader(base::Fd fd, std::string shown) : fd_(std::move(fd)), shown_(std::move(shown)) {}
  bool fill(size_t n);
  base::Error broken(ErrorKind why) const;

  base::Fd fd_;
  struct stat opened_ {};  // the file as it was opened, whose access time is put back
  std::string shown_;
  std::string buf_;
  size_t at_ = 0;
  bool eof_ = false;
  uint64_t count_ = 0;
  uint64_t sum_;
  uint64_t offset_ = kRecordHeader;
  bool done_ = false;
};

// A record read forward in the order of the tree, for one who visits the entries in that order
// too (skipping any): each lookup costs only the entries passed on the way.
class RecordCursor {
 public:
  RecordCursor() = default;
  // Reads the record `name` of the open folder `dirFd`; one that is missing or damaged holds
  // nothing (from the damage on).
  RecordCursor(int dirFd, const std::string& name, const std::string& shown);
  // The entry of `rel`, or null; `rel` never comes before the one looked up last.
  const EntryRecord* at(std::string_view rel);

 private:
  void advance();
  std::unique_ptr<RecordReader> reader_;
  EntryRecord e_;
  bool has_ = false;
};

// The entries of the record `name` of the open folder `dirFd` at or below `under` ("" for all),
// in order; an empty list where there is no record.
std::expected<std::vector<EntryRecord>, base::Error> readRecordUnder(int dirFd,
                                                                    const std::string& name,
                                                                    const std::string& shown,
                                                                    const std::string& under);

}  // namespace kelvo::backup
