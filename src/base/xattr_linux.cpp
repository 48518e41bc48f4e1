#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "base/xattr.h"

namespace kelvo::base {

namespace {

// The user's own attributes and the access lists. Security labels belong to the machine's
// policy and trusted ones to root's tools: carried elsewhere, they mean something else or fail.
bool kept(std::string_view name) {
  return name.starts_with("user.") || name == "system.posix_acl_access" ||
         name == "system.posix_acl_default";
}

// The entry itself through the folder's handle: the last component is never followed.
std::string pathOf(int dirFd, const std::string& name) {
  return "/proc/self/fd/" + std::to_string(dirFd) + "/" + name;
}

bool unsupported(int err) {
  return err == ENOTSUP || err == EOPNOTSUPP || err == ENOSYS;
}

// Reads by `list` and `get` (one entry's calls), growing the buffers when the entry changed
// between the two.
template <typename List, typename Get>
std::expected<XattrList, int> readWith(List list, Get get) {
  XattrList out;
  std::string names;
  for (int round = 0; round < 4; ++round) {
    ssize_t n = list(nullptr, 0);
    if (n < 0) return unsupported(errno) ? std::expected<XattrList, int>(out) : std::unexpected(errno);
    if (n == 0) return out;
    names.resize(static_cast<size_t>(n));
    n = list(names.data(), names.size());
    if (n >= 0) {
      names.resize(static_cast<size_t>(n));
      break;
    }
    if (errno != ERANGE) return std::unexpected(errno);
  }
  for (size_t at = 0; at < names.size();) {
    std::string name(names.c_str() + at);
    at += name.size() + 1;
    if (!kept(name)) continue;
    std::string value;
    ssize_t n = get(name.c_str(), nullptr, 0);
    if (n < 0 && errno == ENODATA) continue;  // gone since it was listed
    if (n < 0) return std::unexpected(errno);
    value.resize(static_cast<size_t>(n));
    n = get(name.c_str(), value.data(), value.size());
    if (n < 0) return std::unexpected(errno);
    value.resize(static_cast<size_t>(n));
    out.emplace_back(std::move(name), std::move(value));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// listxattrat(2) (Linux 6.13) lists through the folder's handle, without the walk through /proc
// that the path costs: most entries have no attributes, and a backup asks of every one.
constexpr long kListXattrAt = 465;
std::atomic<bool> noListXattrAt{false};

// Whether the entry has no attributes at all, where the system can tell cheaply; false when it
// has some or cannot tell.
bool surelyNone(int dirFd, const std::string& name) {
  if (noListXattrAt.load(std::memory_order_relaxed)) return false;
  long n = ::syscall(kListXattrAt, dirFd, name.c_str(), AT_SYMLINK_NOFOLLOW, nullptr, 0);
  if (n < 0 && errno == ENOSYS) noListXattrAt = true;
  return n == 0;
}

}  // namespace

std::expected<XattrList, int> readXattrsAt(int dirFd, const std::string& name) {
  if (surelyNone(dirFd, name)) return XattrList{};
  const std::string path = pathOf(dirFd, name);
  return readWith(
      [&](char* buf, size_t size) { return ::llistxattr(path.c_str(), buf, size); },
      [&](const char* key, void* buf, size_t size) {
        return ::lgetxattr(path.c_str(), key, buf, size);
      });
}

std::expected<XattrList, int> readXattrsFd(int fd) {
  return readWith([&](char* buf, size_t size) { return ::flistxattr(fd, buf, size); },
                  [&](const char* key, void* buf, size_t size) {
                    return ::fgetxattr(fd, key, buf, size);
                  });
}

int writeXattrAt(int dirFd, const std::string& name, const std::string& key,
                 const std::string& value) {
  // Only what a backup keeps is given back: a security label or a file capability in a record
  // from a drive prepared elsewhere is never set.
  if (!kept(key)) return EPERM;
  const std::string path = pathOf(dirFd, name);
  return ::lsetxattr(path.c_str(), key.c_str(), value.data(), value.size(), 0) == 0 ? 0 : errno;
}

int writeXattrFd(int fd, const std::string& key, const std::string& value) {
  if (!kept(key)) return EPERM;
  return ::fsetxattr(fd, key.c_str(), value.data(), value.size(), 0) == 0 ? 0 : errno;
}

}  // namespace kelvo::base
