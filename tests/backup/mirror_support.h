/*
 * Gives the backup tests a fixture with its own source and destination folders, and helpers that
 * set times, stat entries, read links and list a tree. A link is looked at itself, not its target.
 * A test fills the source, calls run, then checks the returned stats, the gathered reports and the
 * disk.
 */
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "backup/mirror.h"
#include "support/tempdir.h"

namespace kelvo::backup {

using test::exists;
using test::readFile;
using test::TempDir;

inline void setMtime(const std::string& p, int64_t sec, long nsec) {
  struct timespec ts[2] = {{sec, nsec}, {sec, nsec}};
  ::utimensat(AT_FDCWD, p.c_str(), ts, AT_SYMLINK_NOFOLLOW);
}

inline struct stat statOf(const std::string& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return st;
}

inline std::string linkText(const std::string& p) {
  char buf[512] = {};
  ssize_t n = ::readlink(p.c_str(), buf, sizeof buf - 1);
  return n < 0 ? "" : std::string(buf, static_cast<size_t>(n));
}

// Everything a run leaves in the destination, entry by entry: kind, bits, size, time, link text.
// The copies in a backup (its own records in the history folder left out).
inline std::vector<std::string> describeTree(const std::string& root) {
  std::vector<std::string> out;
  for (auto it = std::filesystem::recursive_directory_iterator(root);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    const auto& e = *it;
    std::string rel = e.path().string().substr(root.size());
    // Cutting root off leaves the leading slash, so this matches at the top of the tree only.
    if (rel == "/.kelvo-history") {
      it.disable_recursion_pending();
      continue;
    }
    struct stat st = statOf(e.path());
    out.push_back(rel + " " + std::to_string(st.st_mode) + " " +
                  (S_ISDIR(st.st_mode) ? "" : std::to_string(st.st_size)) + " " +
                  std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) +
                  " " + linkText(e.path()));
  }
  // Directory iteration has no fixed order; without the sort two equal trees could compare as
  // different.
  std::sort(out.begin(), out.end());
  return out;
}

inline bool asRoot() {
  return ::geteuid() == 0;
}

class MirrorTest : public ::testing::Test {
 protected:
  TempDir src, dstParent;
  // Named here but not made, so a first run meets a missing destination.
  std::string dst = dstParent / "dst";
  std::vector<Progress> reports;

  MirrorResult run(Options o = {}) {
    if (o.Src.empty()) o.Src = src.path();
    if (o.Dst.empty()) o.Dst = dst;
    // reports grows from run to run; clear it before counting those of a later one.
    if (!o.Progress) o.Progress = [this](const Progress& p) { reports.push_back(p); };
    return Mirror(o);
  }
};

}  // namespace kelvo::backup
