#pragma once

#include <string>

#include "backup/internal.h"
#include "base/error.h"

namespace kelvo::backup {

// Fills `plan` (whose Src, Dst and DeleteStale are set) with the steps of a run; the checks on the
// two folders have passed. Counts and removals are left to finishPlan.
base::Error buildPlan(Plan& plan, const Options& o, const excluder& ex);

// Takes out what would reach a source folder through the destination (a mount of the source
// inside the backup, say), then counts the plan's work and lists its removals. An error when the
// destination itself is a source folder.
base::Error finishPlan(Plan& plan);

// What the file system under the open folder `fd` keeps of what a copy is given.
void learnVolume(Plan& plan, int fd);
// The same for the file system that would hold `dir` once made.
void learnVolumeAt(Plan& plan, const std::string& dir);

}  // namespace kelvo::backup
