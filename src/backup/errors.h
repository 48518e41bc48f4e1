#pragma once

#include "base/error.h"

namespace kelvo::backup {

// What can go wrong in a backup, a restore or a verify, and what a run has to tell beside its
// failures. Each comment names the fields.
enum class ErrorKind : unsigned char {
  SameFolders,               // none
  InsideSource,              // none
  SourceInsideDestination,   // none
  ReadOnlyDestination,       // destination
  NoWriteRight,              // destination
  SourceUnreachable,         // source; errno says why
  SourceNotFolder,           // none
  SourceUnreadable,          // source; wraps why
  SourceOutOfStep,           // entry
  InsideSourceAt,            // path
  DestinationReplaced,       // destination
  DestinationChanged,        // path
  NotRegularFile,            // path
  SourceChanged,             // path
  CaseFolderClash,           // path
  FlushFailed,               // none; wraps why
  CopyFailed,                // entry; wraps why
  CopyLinkFailed,            // entry; wraps why
  RemoveFailed,              // entry; wraps why
  DigestFailed,              // none
  DigestUnready,             // none
  TooManyInOneSecond,        // path
  Locked,                    // none
  LockedSince,               // start time
  LockedByProcess,           // process, start time
  LockedByHost,              // host, process, start time, lock file
  RecordNotOurs,             // path
  RecordNewer,               // path
  RecordIncomplete,          // path
  RecordDamaged,             // path
  HeldRecordNotOurs,         // none: a record read whole
  HeldRecordNewer,           // none: a record read whole
  HeldRecordIncomplete,      // none: a record read whole
  HeldRecordDamaged,         // none: a record read whole
  NoSuchVersion,             // version
  UnknownDate,               // what was given
  NothingBefore,             // what was given
  NotInBackup,               // entry
  NoFreeName,                // path
  AbsentFromBackup,          // entry
  AbsentThen,                // entry
  GoneWithHistory,           // count, the entries
  GoneWithHistoryMore,       // count, the first entries
  OriginDriveAbsent,         // mount point
  MountOnTheWay,             // path
  LinkOnTheWay,              // path
  OriginPathBlocked,         // original place
  IntoBackup,                // none
  OriginUnknown,             // none
  OriginUnconfirmed,         // none
  OriginUnconfirmedAt,       // original place
  NoRoom,                    // bytes needed, bytes free
  NoRoomEvenEmptied,         // bytes needed, bytes free
  NoEntriesLeft,             // entries needed, entries free
  NoEntriesLeftEvenEmptied,  // entries needed, entries free
  NothingToVerify,           // destination
  RecordRewritten,           // path
  ReadFolderFailed,          // folder; wraps why
  MakeFolderFailed,          // folder; wraps why
  CheckFailed,               // entry; wraps why
  SetAttributesFailed,       // path or entry; wraps why
  FolderUnmadeFor,           // folder
  CopyUnderUnmade,           // entry
  CopyNotRegular,            // entry, source path
  HistoryNameTaken,          // name
  FolderInTheWay,            // path
  HistoryPrunedForRoom,      // versions, bytes
  HistoryPruned,             // versions, bytes
  HistoryRecordUnfinished,   // none; wraps why
  RunRecordUnfinished,       // none; wraps why
  OpenToOthers,              // destination
  LockTakenOver,             // none
  LockTakenOverFrom,         // process, start time
  EmptySource,               // none
  AttributesRefused,         // count
  ModesCapped,               // none
  Last = ModesCapped         // stays the last
};
constexpr base::Kind kindOf(ErrorKind k) {
  return {base::Area::Backup, static_cast<int>(k)};
}

}  // namespace kelvo::backup
