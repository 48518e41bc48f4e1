/*
 * Works on path text alone, except that abs asks the system for the working directory. clean
 * rebuilds a path element by element, and join, parent, rel and abs pass their results through it,
 * so they agree on one spelling. base, relElements, below and isInside take their input as
 * spelled, and isInside and below need a root that is already clean.
 */
#include "base/path.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace kelvo::base::path {

namespace {

// The non-empty elements of `p`, separators dropped.
std::vector<std::string_view> elements(std::string_view p) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < p.size()) {
    if (p[i] == '/') {
      ++i;
      continue;
    }
    size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    out.push_back(p.substr(i, j - i));
    i = j;
  }
  return out;
}

}  // namespace

std::string clean(std::string_view p) {
  if (p.empty()) return ".";
  const bool rooted = p.front() == '/';
  std::string out;
  out.reserve(p.size());
  if (rooted) out.push_back('/');
  // Length of `out` that ".." may not remove: the leading "/" or a run of leading "../" elements.
  size_t floor = out.size();
  for (std::string_view elem : elements(p)) {
    if (elem == ".") continue;
    if (elem == "..") {
      // Only what lies beyond the floor can be taken back. "a/../../b" drops "a", then keeps the
      // second ".." and raises the floor to 2, giving "../b".
      if (out.size() > floor) {
        size_t cut = out.rfind('/');
        // The cut removes the separator too, but not the leading one: for "/a/.." the last "/" is
        // at 0, below the floor of 1, so "/" stays.
        if (cut == std::string::npos || cut < floor) cut = floor;
        out.resize(cut);
      } else if (!rooted) {
        if (!out.empty()) out.push_back('/');
        out += "..";
        floor = out.size();
      }
      continue;
    }
    if (!out.empty() && out.back() != '/') out.push_back('/');
    out += elem;
  }
  if (out.empty()) return ".";
  return out;
}

std::string join(std::string_view a, std::string_view b) {
  if (a.empty() && b.empty()) return "";
  if (a.empty()) return clean(b);
  if (b.empty()) return clean(a);
  std::string s(a);
  s.push_back('/');
  s += b;
  return clean(s);
}

std::string join(std::string_view a, std::string_view b, std::string_view c) {
  std::string ab = join(a, b);
  return join(ab, c);
}

std::string parent(std::string_view p) {
  size_t cut = p.rfind('/');
  if (cut == std::string_view::npos) return clean("");
  // The separator is kept in the cut so that "/a" leaves "/" and not an empty path. A trailing
  // separator counts: "a/b/" gives "a/b", so a caller that wants the folder above cleans first.
  return clean(p.substr(0, cut + 1));
}

std::string base(std::string_view p) {
  if (p.empty()) return ".";
  while (p.size() > 0 && p.back() == '/') p.remove_suffix(1);
  if (p.empty()) return "/";
  size_t cut = p.rfind('/');
  if (cut != std::string_view::npos) p.remove_prefix(cut + 1);
  return std::string(p);
}

std::vector<std::string> relElements(std::string_view rel) {
  std::vector<std::string> out;
  // An end without a separator is clamped to the size, and the next start then lies past it, which
  // ends the loop. ".." is kept as an element, not resolved.
  for (size_t start = 0; start <= rel.size();) {
    size_t end = std::min(rel.find('/', start), rel.size());
    std::string_view el = rel.substr(start, end - start);
    if (!el.empty() && el != ".") out.emplace_back(el);
    start = end + 1;
  }
  return out;
}

std::string below(std::string_view root, std::string_view rel) {
  // The root "/" already is the separator; without this, "a" below it would become "//a".
  std::string p(root == "/" ? "" : root);
  p.push_back('/');
  p.append(rel);
  return p;
}

bool isAbs(std::string_view p) {
  return !p.empty() && p.front() == '/';
}

std::expected<std::string, Error> rel(std::string_view from, std::string_view target) {
  std::string b = clean(from), t = clean(target);
  if (b == t) return ".";
  if (isAbs(b) != isAbs(t)) {
    return std::unexpected(Error::make(ErrorKind::NotRelative, {t, b}));
  }
  // "." stands for no elements at all; taken as a name it would cost a needless "..".
  auto be = b == "." ? std::vector<std::string_view>{} : elements(b);
  auto te = t == "." ? std::vector<std::string_view>{} : elements(t);
  size_t common = 0;
  while (common < be.size() && common < te.size() && be[common] == te[common]) ++common;
  for (size_t k = common; k < be.size(); ++k) {
    // Going back up out of a ".." would need the name of the folder it left: from "../x" to "y"
    // has no lexical answer.
    if (be[k] == "..") {
      return std::unexpected(Error::make(ErrorKind::NotRelative, {t, b}));
    }
  }
  std::string out;
  // One ".." for each folder of `from` past the common part: "/a/b" to "/a/c/d" shares "a" and
  // gives "../c/d".
  for (size_t k = common; k < be.size(); ++k) out += out.empty() ? ".." : "/..";
  for (size_t k = common; k < te.size(); ++k) {
    if (!out.empty()) out.push_back('/');
    out += te[k];
  }
  return out.empty() ? "." : out;
}

std::expected<std::string, Error> abs(std::string_view p) {
  if (isAbs(p)) return clean(p);
  std::string buf(4096, '\0');
  // ERANGE means only that the buffer is too small, so it is doubled until the name fits.
  while (getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) return std::unexpected(errnoError(Op::CurrentDir, ".", errno));
    buf.resize(buf.size() * 2);
  }
  buf.resize(std::char_traits<char>::length(buf.c_str()));
  return join(buf, p);
}

bool isInside(std::string_view inner, std::string_view outer) {
  if (outer == "/") return inner != "/";
  // The separator check keeps "/ab" from counting as inside "/a".
  return inner.size() > outer.size() && inner.substr(0, outer.size()) == outer &&
         inner[outer.size()] == '/';
}

}  // namespace kelvo::base::path
