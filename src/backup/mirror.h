#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/cancel.h"
#include "base/error.h"

namespace kelvo::backup {

// One report of a run, made before each non-directory entry and once at the end.
struct Progress {
  std::string Current;  // relative path about to be processed; empty in the final report
  int64_t FilesDone = 0;
  int64_t FilesTotal = 0;
  int64_t BytesDone = 0;
  int64_t BytesTotal = 0;
  double Speed = 0;  // bytes per second since the run's start
};

struct Stats {
  int64_t Copied = 0;
  int64_t Skipped = 0;
  int64_t Failed = 0;
  int64_t Bytes = 0;
  int64_t Removed = 0;  // destination entries removed as no longer in the source
  int64_t Links = 0;    // links made anew (an unchanged link counts as skipped)
  int64_t Excluded = 0;  // source entries the exclusions left out (a folder counts once)
  std::vector<std::string> Errors;  // failures only: at most 100, in the order they happened
  std::vector<std::string> Notes;   // what the user should know that is not a failure
};

struct Options {
  std::string Src;
  std::string Dst;
  std::vector<std::string> Excludes;
  bool VerifyHash = false;
  bool DeleteStale = false;
  bool DryRun = false;  // decide everything, change nothing, and list what a run would do
  std::function<void(const backup::Progress&)> Progress;  // called on the run's thread
  base::CancelToken Cancel;  // polled; once cancelled the run stops with ErrCancelled
};

// The error of a cancelled run, recognised by identity (also through wrapping).
inline const base::Error ErrCancelled = base::Error::make("backup cancelled");

// What a run would do, as a dry run lists it: relative paths in the order the run meets them.
// Its Stats count the same way (Copied, Bytes and Removed as planned).
struct Plan {
  std::vector<std::string> Copy;  // new and changed files and links
  std::vector<std::string>
      Replace;  // entries of another kind that a source entry takes the place of
  std::vector<std::string> Remove;   // entries that the stale removal would remove
  std::vector<std::string> Folders;  // folders to create
  int64_t New = 0;
  int64_t Changed = 0;
  int64_t RemoveBytes = 0;  // apparent size of everything in Remove
};

struct MirrorResult {
  Stats stats;
  base::Error err;
  Plan plan;  // filled by a dry run
};

// Makes `o.Dst` a one-way mirror of `o.Src`. Never writes outside the destination, never follows a
// link inside it, and never touches the source.
MirrorResult Mirror(const Options& o);

}  // namespace kelvo::backup

namespace kelvo::backup {

// "备份完成：…", the one-line outcome of a completed run.
std::string summaryLine(const Stats& st);
// "，预计剩余 2m5s" from the bytes left and the speed; empty when unknown or longer than 100 days.
std::string remainingText(const Progress& p);
// "1.5 GiB / 10.0 GiB（120/900 个文件，25.3 MiB/s，预计剩余 5m44s）"
std::string progressLine(const Progress& p);

}  // namespace kelvo::backup
