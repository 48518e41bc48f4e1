#pragma once

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/tempdir.h"
#include "trash/trash_internal.h"

namespace kelvo::trash {

// A source on another file system than the Trash: /dev/shm, when it is one.
inline bool shmIsElsewhere(const std::string& p) {
  struct stat shm {
  }, other{};
  return ::stat("/dev/shm", &shm) == 0 && ::stat(p.c_str(), &other) == 0 &&
         shm.st_dev != other.st_dev;
}

inline mode_t modeOf(const std::string& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return st.st_mode;
}

inline ino_t inodeOf(const std::string& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return st.st_ino;
}

// Works in `dir` for the life of the object, so that a relative path that slipped through can
// only ever reach a test's own folder.
class ScopedChdir {
 public:
  explicit ScopedChdir(const std::string& dir) {
    char buf[4096];
    if (::getcwd(buf, sizeof buf)) old_ = buf;
    if (::chdir(dir.c_str()) != 0) old_.clear();
  }
  ~ScopedChdir() {
    if (!old_.empty() && ::chdir(old_.c_str()) != 0) old_.clear();
  }

 private:
  std::string old_;
};

// A tmpfs of its own at a fresh folder: a second drive. Root only; `ok` tells.
class ScratchDrive {
 public:
  explicit ScratchDrive(const char* options = "size=16m") {
    if (::geteuid() != 0) return;
    ok_ = ::mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, options) == 0;
  }
  ~ScratchDrive() {
    if (ok_) ::umount2(dir_.path().c_str(), MNT_DETACH);
  }
  ScratchDrive(const ScratchDrive&) = delete;
  ScratchDrive& operator=(const ScratchDrive&) = delete;

  bool ok() const { return ok_; }
  const test::TempDir& dir() const { return dir_; }
  const std::string& path() const { return dir_.path(); }
  std::string operator/(const std::string& rel) const { return dir_ / rel; }
  // Remounts the drive read-only.
  bool makeReadOnly() const {
    return ::mount(nullptr, dir_.path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }

 private:
  test::TempDir dir_;
  bool ok_ = false;
};

// The copy into the user's Trash that a move falls back on, whatever the drive's own Trash.
inline std::expected<Moved, base::Error> moveIntoHomeTrash(const std::string& path,
                                                           const MoveOptions& o = {}) {
  auto item = resolveItem(path);
  if (!item) return std::unexpected(item.error());
  auto home = homePlace();
  if (!home) return std::unexpected(home.error());
  return moveInto(*item, *home, o);
}

}  // namespace kelvo::trash
