/*
 * Reads and writes extended attributes through macOS's calls, by path for an entry of an open
 * folder and by handle for an open file. Both readers pass their own pair of calls to readWith,
 * and reading and writing leave out the same keys through kept. On another system the four
 * functions are stubs.
 */
#include <fcntl.h>
#include <sys/param.h>
#ifdef __APPLE__
#include <sys/xattr.h>
#endif

#include <algorithm>
#include <cerrno>

#include "base/xattr.h"

namespace kelvo::base {

#ifdef __APPLE__
namespace {

// The quarantine mark says where a download came from on this machine; the rest is the user's
// (tags, the Finder's notes, access lists).
bool kept(std::string_view name) {
  return name != "com.apple.quarantine";
}

// The attribute calls take a path or an open file, not a name within a folder, so the kernel is
// asked for the folder's current path. Empty means failure, with errno set: a success holds at
// least the slash.
std::string pathOf(int dirFd, const std::string& name) {
  char dir[MAXPATHLEN] = {};
  if (::fcntl(dirFd, F_GETPATH, dir) != 0) return {};
  return std::string(dir) + "/" + name;
}

template <typename List, typename Get>
std::expected<XattrList, int> readWith(List list, Get get) {
  XattrList out;
  std::string names;
  ssize_t n = list(nullptr, 0);
  if (n < 0) return errno == ENOTSUP ? std::expected<XattrList, int>(out) : std::unexpected(errno);
  names.resize(static_cast<size_t>(n));
  // A list that grew since its size was asked fails here with ERANGE, which goes to the caller;
  // one that shrank is cut to the length returned.
  n = list(names.data(), names.size());
  if (n < 0) return std::unexpected(errno);
  names.resize(static_cast<size_t>(n));
  for (size_t at = 0; at < names.size();) {
    // The names lie end to end, each closed by a zero byte: for "a" and "bc", five bytes in all,
    // `at` goes 0, 2, 5.
    std::string name(names.c_str() + at);
    at += name.size() + 1;
    if (!kept(name)) continue;
    ssize_t size = get(name.c_str(), nullptr, 0);
    // Removed since it was listed, which is no failure.
    if (size < 0 && errno == ENOATTR) continue;
    if (size < 0) return std::unexpected(errno);
    std::string value(static_cast<size_t>(size), '\0');
    size = get(name.c_str(), value.data(), value.size());
    if (size < 0) return std::unexpected(errno);
    value.resize(static_cast<size_t>(size));
    out.emplace_back(std::move(name), std::move(value));
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

std::expected<XattrList, int> readXattrsAt(int dirFd, const std::string& name) {
  const std::string path = pathOf(dirFd, name);
  if (path.empty()) return std::unexpected(errno);
  return readWith(
      [&](char* buf, size_t size) { return ::listxattr(path.c_str(), buf, size, XATTR_NOFOLLOW); },
      [&](const char* key, void* buf, size_t size) {
        return ::getxattr(path.c_str(), key, buf, size, 0, XATTR_NOFOLLOW);
      });
}

std::expected<XattrList, int> readXattrsFd(int fd) {
  return readWith([&](char* buf, size_t size) { return ::flistxattr(fd, buf, size, 0); },
                  [&](const char* key, void* buf, size_t size) {
                    return ::fgetxattr(fd, key, buf, size, 0, 0);
                  });
}

int writeXattrAt(int dirFd, const std::string& name, const std::string& key,
                 const std::string& value) {
  if (!kept(key)) return EPERM;
  const std::string path = pathOf(dirFd, name);
  if (path.empty()) return errno;
  // With neither XATTR_CREATE nor XATTR_REPLACE given, an existing attribute is overwritten and a
  // missing one created.
  return ::setxattr(path.c_str(), key.c_str(), value.data(), value.size(), 0, XATTR_NOFOLLOW) == 0
             ? 0
             : errno;
}

int writeXattrFd(int fd, const std::string& key, const std::string& value) {
  if (!kept(key)) return EPERM;
  return ::fsetxattr(fd, key.c_str(), value.data(), value.size(), 0, 0) == 0 ? 0 : errno;
}

#else
// The layer built on another system for its tests: attributes are not kept there.
std::expected<XattrList, int> readXattrsAt(int, const std::string&) {
  return XattrList{};
}
std::expected<XattrList, int> readXattrsFd(int) {
  return XattrList{};
}
int writeXattrAt(int, const std::string&, const std::string&, const std::string&) {
  // Reading gives an empty list, but a write fails, so that no caller takes the attribute for
  // stored.
  return ENOTSUP;
}
int writeXattrFd(int, const std::string&, const std::string&) {
  return ENOTSUP;
}
#endif

}  // namespace kelvo::base
