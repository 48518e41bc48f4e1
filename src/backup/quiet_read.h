#pragma once

#include <sys/stat.h>

#include <string>

// Reading a backup without leaving a trace on its drive: the access times of what is read stay
// as they were.
namespace kelvo::backup {

// Opens `name` in the open folder `dirFd` without following a link, with O_NOATIME where the
// process may (the file's owner, root); -1 with errno otherwise.
int openQuietly(int dirFd, const std::string& name, int flags);

// Puts back the access time that the open file `fd` had when `before` was taken, where reading it
// moved that time and the file is otherwise as it was: exFAT through FUSE moves it on every read,
// whatever O_NOATIME asks.
void putAccessTimeBack(int fd, const struct stat& before);

}  // namespace kelvo::backup
