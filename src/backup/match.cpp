#include <fcntl.h>

#include <cstdint>

#include "backup/internal.h"

namespace kelvo::backup {

namespace {

// One character of UTF-8 text; an invalid byte stands for itself.
struct Rune {
  uint32_t value;
  size_t len;
};

Rune decode(std::string_view s, size_t i) {
  unsigned char c = s[i];
  size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
  if (len <= 1 || i + len > s.size()) return {c, 1};
  uint32_t v = c & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) {
    unsigned char cc = s[i + k];
    if ((cc & 0xC0) != 0x80) return {c, 1};
    v = (v << 6) | (cc & 0x3F);
  }
  return {v, len};
}

// A class member character at `i` (escaped or not); false when the pattern is malformed there.
bool classChar(std::string_view p, size_t& i, uint32_t& out) {
  if (i >= p.size() || p[i] == '-' || p[i] == ']') return false;
  if (p[i] == '\\' && ++i >= p.size()) return false;
  Rune r = decode(p, i);
  out = r.value;
  i += r.len;
  return true;
}

// Parses the class that starts after '[' at `i`; sets `end` past its ']'. `hit` tells whether
// `c` is in it. False when the class is malformed.
bool parseClass(std::string_view p, size_t i, uint32_t c, size_t& end, bool& hit) {
  bool negate = i < p.size() && p[i] == '^';
  if (negate) ++i;
  bool in = false;
  for (int ranges = 0;; ++ranges) {
    if (i < p.size() && p[i] == ']' && ranges > 0) break;
    uint32_t lo, hi;
    if (!classChar(p, i, lo)) return false;
    hi = lo;
    if (i < p.size() && p[i] == '-') {
      ++i;
      if (!classChar(p, i, hi)) return false;
    }
    if (lo <= c && c <= hi) in = true;
  }
  end = i + 1;
  hit = in != negate;
  return true;
}

bool wellFormed(std::string_view p) {
  for (size_t i = 0; i < p.size();) {
    if (p[i] == '\\') {
      if (i + 1 >= p.size()) return false;
      i += 1 + decode(p, i + 1).len;
    } else if (p[i] == '[') {
      size_t end;
      bool hit;
      if (!parseClass(p, i + 1, 0, end, hit)) return false;
      i = end;
    } else {
      ++i;
    }
  }
  return true;
}

// Matches the single pattern element at `pi` (not '*') against the character at `si`.
bool matchOne(std::string_view p, size_t& pi, std::string_view s, size_t& si) {
  Rune r = decode(s, si);
  if (p[pi] == '?') {
    if (r.value == '/') return false;
    ++pi;
  } else if (p[pi] == '[') {
    size_t end;
    bool hit;
    parseClass(p, pi + 1, r.value, end, hit);
    if (!hit) return false;
    pi = end;
  } else {
    if (p[pi] == '\\') ++pi;
    Rune want = decode(p, pi);
    if (p.substr(pi, want.len) != s.substr(si, r.len)) return false;
    pi += want.len;
  }
  si += r.len;
  return true;
}

// globMatch for a pattern known to be well formed.
bool matchWellFormed(std::string_view p, std::string_view s) {
  size_t pi = 0, si = 0;
  size_t starP = std::string_view::npos, starS = 0;
  while (si < s.size()) {
    if (pi < p.size() && p[pi] == '*') {
      starP = ++pi;
      starS = si;
      continue;
    }
    size_t pNext = pi, sNext = si;
    if (pi < p.size() && matchOne(p, pNext, s, sNext)) {
      pi = pNext;
      si = sNext;
      continue;
    }
    // Let the last '*' take one more character, which may not be a separator.
    if (starP == std::string_view::npos || s[starS] == '/') return false;
    starS += decode(s, starS).len;
    si = starS;
    pi = starP;
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

}  // namespace

bool globMatch(std::string_view p, std::string_view s) {
  return wellFormed(p) && matchWellFormed(p, s);
}

excluder::excluder(std::vector<std::string> list, std::vector<MarkedExclude> marked)
    : patterns(std::move(list)), marked_(std::move(marked)) {
  for (const std::string& p : patterns) {
    if (p.empty() || !wellFormed(p)) continue;  // these match nothing
    if (p.find_first_of("*?[\\") != std::string::npos)
      globs_.push_back(p);
    else if (p.find('/') != std::string::npos)
      paths_.insert(p);
    else
      names_.insert(p);
  }
}

bool excluder::match(std::string_view rel) const {
  if (paths_.count(rel)) return true;
  for (std::string_view g : globs_) {
    if (matchWellFormed(g, rel)) return true;
  }
  for (size_t i = 0; i <= rel.size();) {
    size_t j = rel.find('/', i);
    if (j == std::string_view::npos) j = rel.size();
    std::string_view component = rel.substr(i, j - i);
    if (names_.count(component)) return true;
    for (std::string_view g : globs_) {
      if (matchWellFormed(g, component)) return true;
    }
    i = j + 1;
  }
  return false;
}

bool excluder::markedBeside(int dirFd, const std::string& name, const struct stat& st) const {
  for (const MarkedExclude& m : marked_) {
    if (m.Name != name) continue;
    struct stat target = st;
    // A link to a folder counts as a folder, as the scan has it.
    if (S_ISLNK(st.st_mode) && ::fstatat(dirFd, name.c_str(), &target, 0) != 0) target = st;
    if (m.Dir != S_ISDIR(target.st_mode)) continue;
    for (const std::string& marker : m.Markers) {
      struct stat found {};
      if (::fstatat(dirFd, marker.c_str(), &found, 0) == 0) return true;
    }
  }
  return false;
}

}  // namespace kelvo::backup
