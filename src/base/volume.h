#pragma once

#include <sys/types.h>

#include <string>

#include "base/error.h"

// What the file system under an open folder can do; the platform's own rules live in
// volume_linux.cpp / volume_darwin.cpp.
namespace kelvo::base {

// True when the file system keeps modification times to the nanosecond as they are set. FAT,
// exFAT, NTFS, HFS+, network and FUSE file systems round them (or may), and are not trusted to.
bool keepsExactTimes(int fd);
// True when the file system keeps the permission bits it is given; FAT and exFAT show every
// entry with the same bits whatever was set.
bool keepsPermissions(int fd);

// True when the file system takes names that differ only in case for one name (FAT, exFAT; APFS
// and HFS+ as macOS formats them by default).
bool foldsCase(int fd);
// The characters beside "/" that no name may hold on the file system (FAT and exFAT refuse
// `"*:<>?\|` and control characters); "" where any may.
std::string forbiddenInNames(int fd);

// True when the file system takes only names that are UTF-8 (it keeps them as UTF-16: FAT,
// exFAT, NTFS), refusing a name with a byte that is no part of a character.
bool namesMustBeUtf8(int fd);

// True when other machines may have the file system mounted at the same time: a network share, or
// a FUSE driver that serves no local disk. A process of another machine cannot be seen from here.
bool sharedWithOtherHosts(int fd);

// Writes whatever the system still caches for the file system of `fd` to the device.
Error flushFileSystem(int fd, const std::string& shown);
// Asks the system to start writing the file `fd`'s cached data to the device now, without waiting
// for it, so that a later flush has less left to do. A hint: nothing to report.
void startWriteBack(int fd);

// A new regular file in the folder `dirFd` that has no name yet, so that nothing half written
// ever stands under a name, not even after a crash; -1 with errno where the file system cannot
// make one. `perm` as for open(2).
int openUnnamed(int dirFd, mode_t perm);
// Gives the unnamed file `fd` the name `name` in `dirFd`; fails with EEXIST when something is
// there already (it is never replaced).
Error linkUnnamed(int fd, int dirFd, const std::string& name, const std::string& shown);

}  // namespace kelvo::base
