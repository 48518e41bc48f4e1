#pragma once

#include <sys/stat.h>

#include <string>

#include "backup/mirror.h"
#include "base/error.h"

// The destination's own folder: like every other folder it gets the source's bits and time, and
// its owner where the process may, once what it holds is done; until then it is never more open
// than the source, so that a private tree is never readable in between.
namespace kelvo::backup {

// A top folder as its status shows it.
TopFolder topOf(const struct stat& st);

// Whether the destination's top folder is to be set: missing, or not as the source's.
bool topDiffers(const Plan& plan);
// Makes a missing destination folder, private until the run ends (its parents as usual).
base::Error makeTop(const std::string& dst);
// Takes from the open destination folder the permission bits that the source's top lacks.
void closeTop(int dstFd, const Plan& plan);
// Gives the open destination folder the source top's bits and time, and with `owner` its owner
// where the process may.
base::Error finishTop(int dstFd, const Plan& plan, bool owner);

}  // namespace kelvo::backup
