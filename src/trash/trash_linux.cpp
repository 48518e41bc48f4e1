// The freedesktop.org Trash: the item goes to files/NAME and info/NAME.trashinfo records where it
// came from, so that the desktop's file manager can put it back.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "base/fs.h"
#include "base/locations.h"
#include "base/path.h"
#include "trash/trash.h"
#include "trash/trash_internal.h"

namespace kelvo::trash {

using base::Error;

std::expected<std::string, Error> trashDir() {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data && *data) return base::path::join(data, "Trash");
  auto home = base::homeDir();
  if (!home) return home;
  return base::path::join(*home, ".local/share/Trash");
}

namespace {

// Creates `dir` 0700 when missing and refuses it when it is a link.
Error privateDir(const std::string& dir) {
  if (Error e = base::mkdirAll(dir, 0700)) return e;
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return base::errnoError("lstat", dir, errno);
  if (!S_ISDIR(st.st_mode)) return base::errnoError("open", dir, ENOTDIR);
  return {};
}

std::string deletionDate() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &local);
  return buf;
}

// Writes the info file, created exclusively so that it reserves the name; false when the name was
// taken meanwhile.
std::expected<bool, Error> reserve(const std::string& infoPath, const std::string& original) {
  int fd = ::open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0 && errno == EEXIST) return false;
  if (fd < 0) return std::unexpected(base::errnoError("open", infoPath, errno));
  std::string text =
      "[Trash Info]\nPath=" + encodePath(original) + "\nDeletionDate=" + deletionDate() + "\n";
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  int e = errno;
  ::close(fd);
  if (!ok) {
    ::unlink(infoPath.c_str());
    return std::unexpected(base::errnoError("write", infoPath, e));
  }
  return true;
}

}  // namespace

std::expected<Moved, Error> MoveItem(const std::string& path) {
  if (Error e = checkMovable(path)) return std::unexpected(e);
  auto dir = trashDir();
  if (!dir) return std::unexpected(dir.error());
  std::string files = base::path::join(*dir, "files"), info = base::path::join(*dir, "info");
  for (const std::string& d : {*dir, files, info}) {
    if (Error e = privateDir(d)) return std::unexpected(e);
  }
  auto original = base::path::abs(path);
  if (!original) return std::unexpected(original.error());
  auto infoFor = [&](const std::string& name) { return info + "/" + name + ".trashinfo"; };
  auto infoTaken = [&](const std::string& name) {
    struct stat st {};
    return ::lstat(infoFor(name).c_str(), &st) == 0 || errno != ENOENT;
  };
  for (int tries = 0; tries < kMaxCandidates; ++tries) {
    auto dst = uniqueName(files, base::path::base(path), infoTaken);
    if (!dst) return std::unexpected(dst.error());
    std::string infoPath = infoFor(base::path::base(*dst));
    auto reserved = reserve(infoPath, *original);
    if (!reserved) return std::unexpected(reserved.error());
    if (!*reserved) continue;
    Error err = moveOrCopy(path, *dst);
    if (!err) return Moved{*original, *dst, infoPath};
    // Whatever failed, a copy half made is gone again: nothing of this move stays in the Trash
    // unless the item itself arrived whole (and only its removal at the source failed).
    struct stat st {};
    if (::lstat(dst->c_str(), &st) != 0) ::unlink(infoPath.c_str());
    return std::unexpected(err);
  }
  return std::unexpected(Error::make("废纸篓中找不到可用的名称：" + files));
}

}  // namespace kelvo::trash
