#pragma once

// Two folder trees compared entry by entry, by a walk of the tests' own (not the product's): the
// names as bytes, the kind, a file's bytes, the permission bits, the modification time to the
// nanosecond, the owner, a link's text and the user.* extended attributes. Links are never
// followed.

#include <dirent.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/tempdir.h"

namespace kelvo::test {

struct TreeDifference {
  enum class What { Missing, Extra, Kind, Bytes, Mode, Time, Owner, LinkText, Xattrs };
  What what;
  std::string rel;    // "." for the top folder itself
  bool link = false;  // the expected entry is a link
  std::string text;   // the whole difference, readable
};

// A name as text: printable bytes as they are, any other as \xNN.
inline std::string shownName(const std::string& bytes) {
  std::string out = "\"";
  for (unsigned char c : bytes) {
    if (c < 0x20 || c == 0x7f || c == '"' || c == '\\') {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

namespace tree_detail {

struct Entry {
  struct stat st {};
  std::string content;  // a file's bytes, a link's text
  std::map<std::string, std::string> xattrs;
};

inline std::map<std::string, std::string> userXattrs(const std::string& p) {
  std::map<std::string, std::string> out;
  std::string names(4096, '\0');
  ssize_t n = ::llistxattr(p.c_str(), names.data(), names.size());
  if (n <= 0) return out;
  names.resize(static_cast<size_t>(n));
  for (size_t at = 0; at < names.size();) {
    std::string name = names.c_str() + at;
    at += name.size() + 1;
    if (name.rfind("user.", 0) != 0) continue;
    std::string value(65536, '\0');
    ssize_t v = ::lgetxattr(p.c_str(), name.c_str(), value.data(), value.size());
    value.resize(v < 0 ? 0 : static_cast<size_t>(v));
    out[name] = value;
  }
  return out;
}

// Every entry under `root` by its path below it ("." for the top), read without following links.
inline void collect(const std::string& root, const std::string& rel,
                    std::map<std::string, Entry>& out) {
  std::string p = rel == "." ? root : root + "/" + rel;
  Entry e;
  if (::lstat(p.c_str(), &e.st) != 0) return;
  if (S_ISREG(e.st.st_mode)) e.content = readFile(p);
  if (S_ISLNK(e.st.st_mode)) {
    char buf[4096];
    ssize_t n = ::readlink(p.c_str(), buf, sizeof buf);
    e.content.assign(buf, n < 0 ? 0 : static_cast<size_t>(n));
  }
  e.xattrs = userXattrs(p);
  const bool dir = S_ISDIR(e.st.st_mode);
  out[rel] = std::move(e);
  if (!dir) return;
  std::vector<std::string> names;
  if (DIR* d = ::opendir(p.c_str())) {
    while (dirent* de = ::readdir(d)) {
      std::string n = de->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
  }
  for (const std::string& n : names) collect(root, rel == "." ? n : rel + "/" + n, out);
}

inline const char* kindOf(mode_t m) {
  return S_ISREG(m) ? "file" : S_ISDIR(m) ? "folder" : S_ISLNK(m) ? "link" : "other";
}

inline std::string timeText(const struct timespec& t) {
  char buf[64];
  struct tm tm {};
  ::gmtime_r(&t.tv_sec, &tm);
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  char ns[16];
  std::snprintf(ns, sizeof ns, ".%09ld", t.tv_nsec);
  return std::string(buf) + ns + " UTC";
}

inline std::string xattrsText(const std::map<std::string, std::string>& x) {
  if (x.empty()) return "none";
  std::string out;
  for (const auto& [k, v] : x) out += (out.empty() ? "" : ", ") + k + "=" + shownName(v);
  return out;
}

// Whether a folder that holds `rel` is among `tops`.
inline bool below(const std::string& rel, const std::set<std::string>& tops) {
  for (size_t at = rel.find('/'); at != std::string::npos; at = rel.find('/', at + 1)) {
    if (tops.contains(rel.substr(0, at))) return true;
  }
  return false;
}

inline std::string octal(mode_t m) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04o", static_cast<unsigned>(m & 07777));
  return buf;
}

}  // namespace tree_detail

// What differs in `got` from `want`. Times within `timeSlackNs` count as the same. An entry
// missing, extra or of another kind is reported once, with everything below it.
inline std::vector<TreeDifference> compareTrees(const std::string& want, const std::string& got,
                                                int64_t timeSlackNs = 0) {
  using namespace tree_detail;
  using W = TreeDifference::What;
  std::map<std::string, Entry> a, b;
  collect(want, ".", a);
  collect(got, ".", b);
  std::vector<TreeDifference> out;
  auto add = [&](W what, const std::string& rel, bool link, const std::string& text) {
    out.push_back({what, rel, link, shownName(rel) + ": " + text});
  };
  std::set<std::string> missing, extra;
  for (const auto& [rel, w] : a) {
    const bool link = S_ISLNK(w.st.st_mode);
    auto found = b.find(rel);
    if (found == b.end()) {
      if (below(rel, missing)) continue;
      missing.insert(rel);
      add(W::Missing, rel, link, std::string("missing (a ") + kindOf(w.st.st_mode) + ")");
      continue;
    }
    const Entry& g = found->second;
    if ((w.st.st_mode & S_IFMT) != (g.st.st_mode & S_IFMT)) {
      missing.insert(rel);  // what either side holds below it is part of this difference
      extra.insert(rel);
      add(W::Kind, rel, link,
          std::string("a ") + kindOf(w.st.st_mode) + ", got a " + kindOf(g.st.st_mode));
      continue;
    }
    if (S_ISREG(w.st.st_mode) && w.content != g.content) {
      add(W::Bytes, rel, link,
          "bytes differ: " + std::to_string(w.content.size()) + " bytes, got " +
              std::to_string(g.content.size()));
    }
    if (link && w.content != g.content) {
      add(W::LinkText, rel, link,
          "link to " + shownName(w.content) + ", got " + shownName(g.content));
    }
    // A link's own bits say nothing on Linux.
    if (!link && (w.st.st_mode & 07777) != (g.st.st_mode & 07777)) {
      add(W::Mode, rel, link, "mode " + octal(w.st.st_mode) + ", got " + octal(g.st.st_mode));
    }
    int64_t off = (g.st.st_mtim.tv_sec - w.st.st_mtim.tv_sec) * 1'000'000'000LL +
                  (g.st.st_mtim.tv_nsec - w.st.st_mtim.tv_nsec);
    if (off > timeSlackNs || -off > timeSlackNs) {
      add(W::Time, rel, link,
          "modified " + timeText(w.st.st_mtim) + ", got " + timeText(g.st.st_mtim));
    }
    if (w.st.st_uid != g.st.st_uid || w.st.st_gid != g.st.st_gid) {
      add(W::Owner, rel, link,
          "owner " + std::to_string(w.st.st_uid) + ":" + std::to_string(w.st.st_gid) + ", got " +
              std::to_string(g.st.st_uid) + ":" + std::to_string(g.st.st_gid));
    }
    if (w.xattrs != g.xattrs) {
      add(W::Xattrs, rel, link,
          "attributes " + xattrsText(w.xattrs) + ", got " + xattrsText(g.xattrs));
    }
  }
  for (const auto& [rel, g] : b) {
    if (a.contains(rel) || below(rel, extra)) continue;
    extra.insert(rel);
    add(W::Extra, rel, false, std::string("not expected (a ") + kindOf(g.st.st_mode) + ")");
  }
  return out;
}

}  // namespace kelvo::test
