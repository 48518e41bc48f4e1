#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "backup/mirror.h"
#include "base/error.h"

namespace kelvo::backup {

// An entry's own information, taken without following a link.
struct FileInfo {
  mode_t mode = 0;  // full st_mode
  int64_t size = 0;
  int64_t mtimeSec = 0;
  int64_t mtimeNsec = 0;

  bool isDir() const { return S_ISDIR(mode); }
  bool isRegular() const { return S_ISREG(mode); }
  mode_t perm() const { return mode & 0777; }
  static FileInfo of(const struct stat& st);
};

struct srcEntry {
  std::string_view rel;  // into the index's arena
  FileInfo info;
  bool link = false;
};

class excluder {
 public:
  explicit excluder(std::vector<std::string> patterns);
  excluder(const excluder&) = delete;  // the lookups point into `patterns`
  excluder& operator=(const excluder&) = delete;
  // True when a pattern matches `rel` as a whole or any one of its components.
  bool match(std::string_view rel) const;

  std::vector<std::string> patterns;

 private:
  // Most patterns are plain names; they are looked up instead of matched one by one.
  std::unordered_set<std::string_view> names_;  // plain, without "/": any component
  std::unordered_set<std::string_view> paths_;  // plain, with "/": the whole path only
  std::vector<std::string_view> globs_;         // well-formed patterns with wildcards
};

// True when `pattern` covers all of `name`; a malformed pattern matches nothing.
bool globMatch(std::string_view pattern, std::string_view name);

// The source listing. Relative paths live in blocks that never move, so the entries can point
// into them.
struct Index {
  std::vector<srcEntry> entries;  // walk order
  int64_t totalBytes = 0;
  int64_t totalFiles = 0;
  // Folders whose names could not be read ("" for the root): the stale removal spares what lies
  // below them in the destination, since the index could not see it.
  std::vector<std::string> unlisted;

  std::string_view keep(std::string_view rel);

  // Set lookups over the entries, sorted once by buildSet.
  void buildSet();
  bool contains(std::string_view rel) const;

 private:
  std::deque<std::unique_ptr<char[]>> blocks_;
  size_t used_ = 0;
  std::vector<uint32_t> sorted_;
};

std::expected<std::unique_ptr<Index>, base::Error> index(const std::string& src, const excluder& ex,
                                                         const std::function<bool()>& cancel);

// Lowercase hex SHA-256 of the file's content.
std::expected<std::string, base::Error> hashFile(const std::string& path);
std::expected<std::string, base::Error> hashFd(int fd, const std::string& name);

// Paths below a clean root are the root, "/" and the relative path: `below` forms one, `relStart`
// is where the relative part of one begins (the root itself is shorter).
std::string below(const std::string& root, std::string_view rel);
inline size_t relStart(const std::string& root) {
  return root == "/" ? 1 : root.size() + 1;
}

double speed(std::chrono::steady_clock::time_point start, int64_t bytes);
void appendErr(std::vector<std::string>& errors, std::string msg);

}  // namespace kelvo::backup

namespace kelvo::backup {

class DstTree;

enum class Verify { SizeAndTime, Hash };

// Whether the destination of `e` holds the same file: size equal, times within 2 s, and with
// Verify::Hash equal digests. The destination entry itself is looked at: a link is never the same.
std::expected<bool, base::Error> sameFile(const std::string& src, DstTree& dst, const srcEntry& e,
                                          Verify verify);
std::expected<bool, base::Error> sameHash(const std::string& src, int dstDir,
                                          const std::string& name, const std::string& shown);
// Copies the regular file `src` into place and gives it the source's times. A half-written file is
// deleted; a link at the destination is replaced, never written through.
base::Error copyFile(const std::string& src, DstTree& dst, const srcEntry& e,
                     const std::function<bool()>& cancel);
// Recreates the link `src` at the destination, replacing whatever is there.
base::Error copyLink(const std::string& src, DstTree& dst, const srcEntry& e,
                     const std::function<bool()>& cancel);
// Makes the destination of `e` a real folder with the entry's bits; an existing folder stays, a
// link there is replaced.
base::Error makeDir(DstTree& dst, const srcEntry& e);

// Removes destination entries that the index does not hold and `ex` does not spare.
base::Error removeStale(const std::string& dst, const Index& idx, const excluder& ex,
                        const std::function<bool()>& cancel);

}  // namespace kelvo::backup
