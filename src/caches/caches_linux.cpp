// The caches' places on Linux (the XDG defaults the tools use), and which of them a running
// process holds, read from /proc.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/fd.h"
#include "caches/internal.h"

namespace kelvo::caches {

std::vector<Cache> platformRows() {
  // clang-format off
  return {
      {"yarn", "Yarn", ".cache/yarn", {"yarn", "cache", "clean"},
       {{"YARN_CACHE_FOLDER", "~/.cache/yarn"}}},
      {"pnpm", "pnpm", ".local/share/pnpm/store", {"pnpm", "store", "prune"},
       {{"npm_config_store_dir", "~/.local/share/pnpm/store"}}},
      {"pip", "pip", ".cache/pip", {"pip", "cache", "purge"},
       {{"PIP_CACHE_DIR", "~/.cache/pip"}}},
      {"go-build", "Go", ".cache/go-build", {"go", "clean", "-cache"},
       {{"GOCACHE", "~/.cache/go-build"}, {"GOTOOLCHAIN", "local"}}},
      {"ccache", "ccache", ".cache/ccache", {"ccache", "-C"},
       {{"CCACHE_DIR", "~/.cache/ccache"}}},
  };
  // clang-format on
}

namespace {

// The places as the kernel names them in /proc: links resolved, so that a home folder reached
// through a link still matches.
std::vector<std::string> realPlaces(const std::vector<Found>& found) {
  std::vector<std::string> real;
  for (const Found& f : found) {
    char buf[PATH_MAX];
    real.push_back(::realpath(f.Path.c_str(), buf) ? std::string(buf) : f.Path);
  }
  return real;
}

bool isBelow(std::string_view target, std::string_view dir) {
  return target.starts_with(dir) && (target.size() == dir.size() || target[dir.size()] == '/');
}

// Marks the caches that the link `name` of the open folder `dirFd` points into.
void markTarget(int dirFd, const char* name, const std::vector<std::string>& real,
                std::vector<Found>& found) {
  char buf[PATH_MAX];
  ssize_t n = ::readlinkat(dirFd, name, buf, sizeof buf);
  if (n <= 0 || n == static_cast<ssize_t>(sizeof buf)) return;
  std::string_view target(buf, static_cast<size_t>(n));
  if (target.empty() || target[0] != '/') return;  // pipes, sockets, anonymous files
  for (size_t i = 0; i < real.size(); ++i) {
    if (isBelow(target, real[i])) found[i].Use = Use::InUse;
  }
}

// The working directory and open files of the process whose /proc folder is `procFd`.
void markProcess(int procFd, const std::vector<std::string>& real, std::vector<Found>& found) {
  markTarget(procFd, "cwd", real, found);
  base::Fd fdDir(::openat(procFd, "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fdDir) return;  // another user's process, or one that just ended
  DIR* fds = ::fdopendir(fdDir.get());
  if (!fds) return;
  int listed = fdDir.release();  // the stream's now
  while (const struct dirent* d = ::readdir(fds)) {
    if (d->d_name[0] != '.') markTarget(listed, d->d_name, real, found);
  }
  ::closedir(fds);
}

bool isPid(const char* name) {
  if (!*name) return false;
  for (const char* p = name; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
  }
  return true;
}

}  // namespace

void markInUse(std::vector<Found>& found) {
  DIR* proc = ::opendir("/proc");
  for (Found& f : found) f.Use = proc ? Use::Free : Use::Unknown;
  if (!proc) return;
  const std::vector<std::string> real = realPlaces(found);
  const std::string self = std::to_string(::getpid());
  while (const struct dirent* d = ::readdir(proc)) {
    if (!isPid(d->d_name) || self == d->d_name) continue;
    base::Fd procFd(::openat(::dirfd(proc), d->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (procFd) markProcess(procFd.get(), real, found);
  }
  ::closedir(proc);
}

}  // namespace kelvo::caches
