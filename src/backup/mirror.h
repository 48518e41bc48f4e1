#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "backup/errors.h"
#include "base/cancel.h"
#include "base/dir_chain.h"
#include "base/error.h"
#include "base/stored_names.h"

namespace kelvo::backup {

// What a run is doing when it reports.
enum class Phase {
  Comparing,  // reading both trees to decide what to do
  Copying,    // carrying out the decisions
  Flushing,   // writing what the system still caches to the destination's device
};

// One report of a run. While comparing, FilesDone counts the entries compared and the totals are
// 0. While copying, the totals are the work the plan holds (files to act on, bytes to copy) and
// unchanged files are no part of it.
struct Progress {
  std::string Current;  // relative path being worked on; empty between entries and at the end
  int64_t FilesDone = 0;
  int64_t FilesTotal = 0;
  int64_t BytesDone = 0;
  int64_t BytesTotal = 0;
  double Speed = 0;        // bytes written per second since copying began
  int64_t Remaining = -1;  // seconds left at the rates seen so far; -1 while unknown
  double Fraction = 0;     // share of the work done, 0 to 1, by the same rates
  backup::Phase Phase = Phase::Copying;
};

struct Stats {
  int64_t Copied = 0;
  int64_t Skipped = 0;       // files judged unchanged and left alone
  int64_t SkippedLinks = 0;  // links judged unchanged and left alone
  int64_t Failed = 0;
  int64_t Bytes = 0;
  int64_t Removed = 0;   // destination entries removed as no longer in the source
  int64_t Links = 0;     // links made anew (an unchanged link counts as skipped)
  int64_t Excluded = 0;  // source entries the exclusions left out (a folder counts once)
  int64_t Kept = 0;         // destination entries moved into the history, not overwritten or removed
  int64_t KeptBytes = 0;
  int64_t PrunedRuns = 0;   // history runs that retention removed
  int64_t PrunedBytes = 0;  // the space they freed
  // Links the drive holds as small files of their text (it makes none), which only the backup's
  // record knows for links: a restore makes them links again. Made or left alone by this run.
  int64_t LinksAsFiles = 0;
  // Entries the drive holds under a name that stands for their own, which it refuses (":" on
  // exFAT, say, or "dir" beside "Dir"): a restore gives their own names back.
  int64_t NamesApart = 0;
  std::vector<base::Error> Errors;  // failures only: at most 100, in the order of the tree
  // Every failure (up to kKeptFailures), in the order of the tree: the entry and what went wrong.
  struct Failure {
    std::string rel;
    base::Error error;
  };
  std::vector<Failure> Failures;
  static constexpr size_t kShownErrors = 100;
  static constexpr size_t kKeptFailures = 100'000;
  std::vector<base::Error> Notes;  // what the user should know that is not a failure
};

// A name left out only where one of its markers stands beside it, as the cleaner finds it: a
// Rust project's "target" beside its "Cargo.toml", not a "target" folder of photos.
struct MarkedExclude {
  std::string Name;
  bool Dir = true;  // a folder (or a link to one); else anything else of that name
  std::vector<std::string> Markers;
};

struct Options {
  std::string Src;
  std::string Dst;
  std::vector<std::string> Excludes;
  std::vector<MarkedExclude> MarkedExcludes;
  bool VerifyHash = false;
  bool DeleteStale = false;
  // The source lies on a drive that keeps no permission bits (exFAT, FAT, NTFS without them),
  // whose 0777 says nothing: copies get at most 0644 (0755 where executable), folders 0755,
  // less the umask. A restore from such a drive sets it.
  bool CapModes = false;
  // Keep what a run replaces or removes under DST/.kelvo-history/<run time>/, and prune history
  // older than HistoryDays (or sooner, when the drive is short of room).
  bool History = false;
  int64_t HistoryDays = 90;
  // The top folder of each side is a backup's, whose .kelvo-history is no entry of the mirror:
  // never copied into, removed or counted. Off for a restore, which copies folders of the backup
  // that merely hold a folder of that name.
  bool HistoryAtTop = true;
  // Say in the outcome when the destination's top folder is open to other users (a remembered
  // backup on a drive others may reach).
  bool SayReadable = false;
  // The destination's top folder takes the source top's owner where the process may (root);
  // a restore leaves the user's own.
  bool TopOwner = true;
  // The destination folder, already open (the caller's, open for the whole run): the run reads
  // and writes beneath this very folder, whatever its name leads to by then. -1: it is opened by
  // its name, and made when missing.
  int DstFd = -1;
  // Called on the run's threads, one call at a time.
  std::function<void(const backup::Progress&)> Progress;
  base::CancelToken Cancel;  // polled; once cancelled the run stops with base::cancelledError()
  int Threads = 2;           // threads that read and write; 1 keeps everything on the caller's
};

// What a run does with one entry.
enum class Action : uint8_t {
  Leave,       // the destination holds it already
  MakeDir,     // a folder where nothing (or another kind of entry) stands
  KeepDir,     // a folder that is there already; its bits and time follow its contents
  CopyNew,     // a file where nothing stands
  Replace,     // a file or link over what stands there: a changed file, another kind of entry
  FixMode,     // the same file but for its permission bits
  MakeLink,    // a link where nothing stands
  Remove,      // a destination entry that the source no longer has (with the delete option)
  RemoveTemp,  // a temporary entry left by a run that was killed
  Refuse,      // what cannot be done, with its reason; counted as a failure
};

// One decision, made when both sides were read.
struct Step {
  std::string_view rel;      // relative path, never empty
  int64_t size = 0;          // the source entry's size: the bytes a copy writes
  int64_t removedBytes = 0;  // apparent bytes of what a removal takes (a folder, all it holds)
  int64_t removedFiles = 0;  // the files and links a removal of a folder takes
  int64_t mtimeSec = 0;      // the source entry's modification time
  uint64_t foundIno = 0;     // the identity of what the destination held
  mode_t mode = 0;           // the source entry's type and bits (the destination's, for removals)
  int32_t mtimeNsec = 0;
  uid_t uid = 0;             // the source entry's owner and group, for the backup's record
  gid_t gid = 0;
  int32_t ctimeNsec = 0;     // when the source entry itself last changed
  int64_t ctimeSec = 0;
  union {
    uint32_t reason = 0;  // Refuse: the index of its reason in Plan::Reasons
    uint32_t srcRoot;     // any other: 0 reads the source from Plan::Src, i from MoreSrc[i - 1]
  };
  Action action = Action::Leave;
  uint8_t found = 0;  // the type of what the destination held (S_IFMT >> 12), 0: nothing
  bool replacesFolder = false;  // the destination folder there goes with everything in it
  bool bitsOrTime = false;      // KeepDir: the folder's bits or time are not the source's
  bool linkAsFile = false;      // Leave: a link the drive holds as a file of its text
};

// How the top folder of a side was when a plan was made.
struct TopFolder {
  mode_t mode = 0;  // 0: not there
  uid_t uid = 0;
  gid_t gid = 0;
  struct timespec mtime {};
};

// Every decision of a run, in the order of the tree. A plan is a value: it can be printed, shown
// for confirmation and then carried out exactly by Apply.
struct Plan {
  std::string Src;  // absolute, with a linked root resolved
  std::string Dst;  // absolute
  // Further folders that steps read their source from (a restore puts a folder together from the
  // mirror and the history); the same relative paths below each.
  std::vector<std::string> MoreSrc;
  // Copies get the bits and time their step gives, not the source file's: a restore's steps say
  // how an entry was at a date, which the file it is copied from may no longer show.
  bool StepBits = false;
  bool DeleteStale = false;
  bool CapModes = false;  // as Options::CapModes; the steps' modes are capped already
  // A drive that makes no links gets each as a file of its text, which the backup's record knows
  // for a link (a backup's plan; a restore makes links or fails).
  bool LinksAsFiles = false;
  // Copies take their source's owner and group: a backup run by root, which may give them.
  bool Owners = false;
  std::deque<Step> Steps;
  std::vector<base::Error> Reasons;  // why each refused step is refused, by Step::reason
  // The steps that take something of the user's away (removals, and folders that a file or link
  // replaces): what the delete question shows.
  std::vector<size_t> Removals;
  int64_t FilesToAct = 0;    // files, links and removals to carry out
  int64_t BytesToCopy = 0;
  int64_t BytesToAllocate = 0;  // what the copies take on the drive: their data, holes left out
  int64_t New = 0;           // files and links where nothing stood
  int64_t Changed = 0;       // files and links that replace something
  int64_t RemoveBytes = 0;   // apparent size of everything the removals take
  int64_t Unchanged = 0;
  int64_t Excluded = 0;
  std::vector<base::Error> Notes;

  struct Folder;  // a source folder by identity, for the checks while applying
  std::vector<Folder> SourceFolders;
  base::DirId DstId;        // the destination folder as planned; empty when it was not there
  TopFolder SrcTop, DstTop;  // the two top folders as planned (DstTop.mode 0: not there)
  // The destination's folders as the plan found them, before the run changed them: what their
  // copies in the history get. One for each KeepDir step.
  struct FolderBefore {
    std::string_view rel;
    mode_t mode;
    int64_t mtimeSec;
    int64_t mtimeNsec;
  };
  std::vector<FolderBefore> FoldersBefore;
  std::time_t Started = 0;  // when the run began: what its history is named after
  bool ExactTimes = false;  // the destination keeps times to the nanosecond
  bool KeepsModes = false;  // the destination keeps permission bits
  bool FoldsCase = false;   // the destination takes "Dir" and "dir" for one name
  std::string ForbiddenInNames;  // characters no name may hold on the destination
  bool Utf8Names = false;        // it takes only names that are UTF-8
  // The destination holds some names under others (stored_name.h): every name read from it is one
  // of those.
  bool holdsNamesApart() const { return FoldsCase || !ForbiddenInNames.empty() || Utf8Names; }
  // The entries the destination holds under another name than their own (a backup's), and for
  // a restore, those the backup holds so, for each folder it reads from (Src, then MoreSrc).
  base::StoredNames DstNames;
  std::vector<base::StoredNames> SrcNames;
  int64_t NamesApart = 0;  // source entries among DstNames

  Plan();
  ~Plan();
  Plan(Plan&&) noexcept;
  Plan& operator=(Plan&&) noexcept;
  std::string_view keep(std::string_view rel);

 private:
  std::deque<std::unique_ptr<char[]>> blocks_;
  size_t used_ = 0;
};

struct PlanResult {
  std::shared_ptr<Plan> plan;  // null when the run is refused
  base::Error err;
};

// Reads the source and the destination (side by side, with `o.Threads` 2) and decides what a
// run does; changes nothing. Refusals of the whole run (the checks on the two folders, an
// unreadable source) come back as the error.
PlanResult MakePlan(const Options& o);

struct MirrorResult {
  Stats stats;
  base::Error err;
};

// Carries out exactly `plan`, checking each entry against what it finds: nothing that the plan
// does not remove is removed, and an entry that changed since the plan was made is not
// overwritten. `o` gives the progress report, the cancellation and the threads; its paths and
// options are those of the plan.
MirrorResult Apply(const Plan& plan, const Options& o);

// Makes `o.Dst` a one-way mirror of `o.Src`: MakePlan, then Apply. Never writes outside the
// destination, never follows a link inside it, and never touches the source.
MirrorResult Mirror(const Options& o);

// The run's tally as a plan foresees it: Copied and Bytes as planned, Removed, Skipped, Failed
// (the refusals), with their messages.
Stats PlannedStats(const Plan& plan);

// What a drive's top folder holds for its systems (its Trash, lost+found, other systems'
// records): no part of a backup written there.
bool IsDriveOwnName(std::string_view name);
// Whether the folder `dir` is a drive's top, which a backup there shares with those folders.
bool AtDriveTop(const std::string& dir);

}  // namespace kelvo::backup
