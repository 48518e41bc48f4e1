#pragma once

// A random little world for the property that no command ever writes or removes outside what it
// was given: trees with links (to folders outside, to "..", dangling), names that play with dots,
// and bind mounts of outside folders (as root) planted at random depths; a fingerprint of
// everything outside the named targets, taken before and after a command, must not change.
// Shared by the property test and its fuzzer.

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace kelvo::test {

class OutsideWorld {
 public:
  // `root` is an empty folder; bind mounts are planted only with `mounts` (and as root).
  OutsideWorld(std::string root, uint64_t seed, bool mounts)
      : root_(std::move(root)), rng_(seed), mounts_(mounts && ::geteuid() == 0) {}
  ~OutsideWorld() { unmountAll(); }
  OutsideWorld(const OutsideWorld&) = delete;
  OutsideWorld& operator=(const OutsideWorld&) = delete;

  std::string at(const std::string& rel) const { return root_ + "/" + rel; }
  const std::string& root() const { return root_; }
  uint64_t pick(uint64_t n) { return n == 0 ? 0 : rng_() % n; }

  // The outside world first, then trees with hazards in the named places.
  void build(const std::vector<std::string>& hazardous, const std::vector<std::string>& plain) {
    mkdir(at("outside"));
    grow(at("outside"), 0, false);
    outsideDirs_.clear();
    collectDirs(at("outside"), outsideDirs_);
    for (const std::string& rel : plain) {
      mkdirs(at(rel));
      grow(at(rel), 0, false);
    }
    for (const std::string& rel : hazardous) {
      mkdirs(at(rel));
      grow(at(rel), 0, true);
    }
  }

  // Plants hazards into a tree that exists already (a backup, the place a restore goes back
  // to): some of its folders become bind mounts of outside folders (as root) or links to them,
  // some of its files links to outside files.
  void plantInto(const std::string& rel) {
    std::vector<std::string> dirs;
    collectDirs(at(rel), dirs);
    for (size_t i = 1; i < dirs.size(); ++i) {
      const std::string& d = dirs[i];
      if (pick(4) != 0 || outsideDirs_.empty()) continue;
      const std::string& from = outsideDirs_[pick(outsideDirs_.size())];
      if (mounts_ && pick(2) == 0) {
        if (::mount(from.c_str(), d.c_str(), nullptr, MS_BIND, nullptr) == 0) binds_.push_back(d);
      } else if (!insideBind(d)) {
        removeTree(d);
        (void)!::symlink(from.c_str(), d.c_str());
      }
    }
  }

  // Changes a tree as a user's work would: entries removed (so that a mirror has stale ones to
  // remove) and files rewritten (so that it has some to replace).
  void change(const std::string& rel) {
    std::vector<std::string> dirs;
    collectDirs(at(rel), dirs);
    for (const std::string& d : dirs) {
      for (const std::string& n : names(d)) {
        std::string p = d + "/" + n;
        uint64_t what = pick(6);
        if (what == 0) {
          removeTree(p);
        } else if (what == 1) {
          struct stat st {};
          if (::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            ::unlink(p.c_str());
            file(p);
          }
        }
      }
    }
  }

  // A fingerprint of the world outside `targets` (paths below the root, "" for none): every
  // entry's path, kind, bits, size, time and content or link text. Mounts planted here are not
  // entered: what they show is fingerprinted where it really lies. Folders' times are left out,
  // since a target inside them may come and go.
  std::string fingerprint(const std::vector<std::string>& targets) const {
    std::string out;
    walk(root_, targets, out);
    return out;
  }

  // Gives the whole world to `uid` (for a command run by an ordinary user).
  void chownAll(uid_t uid, gid_t gid) const { chownTree(root_, uid, gid); }

  void unmountAll() {
    for (auto it = binds_.rbegin(); it != binds_.rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
    binds_.clear();
  }

  const std::vector<std::string>& binds() const { return binds_; }

 private:
  static constexpr int kDepth = 4;

  void grow(const std::string& dir, int depth, bool hazards) {
    int n = static_cast<int>(pick(depth == 0 ? 5 : 4));
    for (int i = 0; i < n; ++i) {
      std::string name = nameFor(i);
      std::string p = dir + "/" + name;
      uint64_t kind = pick(hazards ? 10 : 5);
      if (kind < 2 && depth < kDepth) {
        mkdir(p);
        grow(p, depth + 1, hazards);
      } else if (kind < 5) {
        file(p);
      } else if (kind < 8) {
        link(p);
      } else if (kind == 8 && mounts_ && !outsideDirs_.empty()) {
        mkdir(p);
        const std::string& from = outsideDirs_[pick(outsideDirs_.size())];
        if (::mount(from.c_str(), p.c_str(), nullptr, MS_BIND, nullptr) == 0) binds_.push_back(p);
      } else if (depth < kDepth) {
        mkdir(p);
        grow(p, depth + 1, hazards);
      }
    }
  }

  std::string nameFor(int i) {
    static const char* names[] = {"a",   "b",        "...",          "..x", "x..",  ". y",
                                  "sub", "\xff\xfe", "node_modules", "z z", "link", "up"};
    return std::string(names[pick(std::size(names))]) + std::to_string(i);
  }

  void file(const std::string& p) {
    std::string content(pick(64), 'a' + static_cast<char>(pick(26)));
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0644);
    if (fd < 0) return;
    (void)!::write(fd, content.data(), content.size());
    ::close(fd);
    static const mode_t modes[] = {0644, 0600, 0444, 0755};
    ::chmod(p.c_str(), modes[pick(std::size(modes))]);
    struct timespec t[2] = {{static_cast<time_t>(1500000000 + pick(1 << 20)), 0}, {}};
    t[1] = t[0];
    ::utimensat(AT_FDCWD, p.c_str(), t, AT_SYMLINK_NOFOLLOW);
  }

  void link(const std::string& p) {
    std::string target;
    switch (pick(5)) {
      case 0:
        target = "..";
        break;
      case 1:
        target = "../..";
        break;
      case 2:
        target = "nowhere";
        break;
      default:
        target = outsideDirs_.empty() ? at("outside") : outsideDirs_[pick(outsideDirs_.size())];
    }
    (void)!::symlink(target.c_str(), p.c_str());
  }

  static void mkdir(const std::string& p) { ::mkdir(p.c_str(), 0755); }
  static void mkdirs(const std::string& p) {
    for (size_t i = 1; i <= p.size(); ++i) {
      if (i == p.size() || p[i] == '/') mkdir(p.substr(0, i));
    }
  }

  static std::vector<std::string> names(const std::string& dir) {
    std::vector<std::string> out;
    if (DIR* d = ::opendir(dir.c_str())) {
      while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") out.push_back(n);
      }
      ::closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  // The folders of a tree, mounts planted here not entered.
  void collectDirs(const std::string& dir, std::vector<std::string>& out) const {
    out.push_back(dir);
    for (const std::string& n : names(dir)) {
      struct stat st {};
      std::string p = dir + "/" + n;
      bool bound = std::find(binds_.begin(), binds_.end(), p) != binds_.end();
      if (!bound && ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) collectDirs(p, out);
    }
  }

  bool insideBind(const std::string& p) const {
    for (const std::string& b : binds_) {
      if (p == b || (p.starts_with(b) && p[b.size()] == '/')) return true;
    }
    return false;
  }

  // Removes a tree of the world, never into a mount planted here (those stay as they are).
  void removeTree(const std::string& p) {
    if (insideBind(p)) return;
    for (const std::string& b : binds_) {
      if (b.starts_with(p + "/")) return;
    }
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
      ::chmod(p.c_str(), 0755);
      for (const std::string& n : names(p)) removeTree(p + "/" + n);
      ::rmdir(p.c_str());
    } else {
      ::unlink(p.c_str());
    }
  }

  bool skipped(const std::string& p, const std::vector<std::string>& targets) const {
    for (const std::string& t : targets) {
      std::string full = at(t);
      if (p == full || (p.size() > full.size() && p.starts_with(full) && p[full.size()] == '/')) {
        return true;
      }
    }
    return false;
  }

  void walk(const std::string& dir, const std::vector<std::string>& targets,
            std::string& out) const {
    for (const std::string& n : names(dir)) {
      std::string p = dir + "/" + n;
      if (skipped(p, targets)) continue;
      struct stat st {};
      if (::lstat(p.c_str(), &st) != 0) continue;
      char line[160];
      std::snprintf(line, sizeof line, " %o %lld %lld.%09ld ", st.st_mode,
                    S_ISDIR(st.st_mode) ? 0LL : static_cast<long long>(st.st_size),
                    S_ISDIR(st.st_mode) ? 0LL : static_cast<long long>(st.st_mtim.tv_sec),
                    S_ISDIR(st.st_mode) ? 0L : st.st_mtim.tv_nsec);
      out += p.substr(root_.size()) + line;
      if (S_ISREG(st.st_mode)) out += content(p);
      if (S_ISLNK(st.st_mode)) out += linkText(p);
      out += '\n';
      bool mounted = std::find(binds_.begin(), binds_.end(), p) != binds_.end();
      if (S_ISDIR(st.st_mode) && !mounted) walk(p, targets, out);
    }
  }

  static std::string content(const std::string& p) {
    std::string s;
    int fd = ::open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return "?";
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) s.append(buf, static_cast<size_t>(n));
    ::close(fd);
    return s;
  }

  static std::string linkText(const std::string& p) {
    char buf[512];
    ssize_t n = ::readlink(p.c_str(), buf, sizeof buf);
    return n < 0 ? "?" : std::string(buf, static_cast<size_t>(n));
  }

  static void chownTree(const std::string& p, uid_t uid, gid_t gid) {
    ::lchown(p.c_str(), uid, gid);
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    for (const std::string& n : names(p)) chownTree(p + "/" + n, uid, gid);
  }

  std::string root_;
  std::mt19937_64 rng_;
  bool mounts_;
  std::vector<std::string> outsideDirs_;
  std::vector<std::string> binds_;
};

}  // namespace kelvo::test
