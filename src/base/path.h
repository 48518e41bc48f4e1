#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

// Lexical path operations on "/"-separated paths. They never touch the file system, and work on
// bytes: names need not be valid UTF-8.
namespace kelvo::base::path {

// Repeated separators, "." elements and a trailing separator removed; ".." resolved against the
// element before it ("/.." is "/"). The empty path cleans to ".".
std::string clean(std::string_view p);
// The non-empty elements joined with one separator each, then cleaned; "" when all are empty.
std::string join(std::string_view a, std::string_view b);
std::string join(std::string_view a, std::string_view b, std::string_view c);
// Everything before the last element, cleaned: "/a/b" gives "/a", "a" gives ".", "/a" gives "/".
std::string parent(std::string_view p);
// The last element, trailing separators ignored: "" gives ".", "/" gives "/".
std::string base(std::string_view p);
// `target` relative to `from`, lexically; fails when one is absolute and the other is not, or when
// the answer would need the name of the working directory.
std::expected<std::string, Error> rel(std::string_view from, std::string_view target);
// `p` made absolute against the working directory, and cleaned.
std::expected<std::string, Error> abs(std::string_view p);

bool isAbs(std::string_view p);

// Paths below a clean root are the root, "/" and a relative path ("a/b", never empty): `below`
// forms one, `relStart` is where the relative part of one begins (the root itself is shorter).
std::string below(std::string_view root, std::string_view rel);
inline size_t relStart(std::string_view root) {
  return root == "/" ? 1 : root.size() + 1;
}
// The folder part of such a relative path ("" for a top-level entry) and its last element.
inline std::string_view relParent(std::string_view rel) {
  size_t slash = rel.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : rel.substr(0, slash);
}
inline std::string_view relName(std::string_view rel) {
  size_t slash = rel.rfind('/');
  return slash == std::string_view::npos ? rel : rel.substr(slash + 1);
}
// The elements of a relative path, one per folder on the way: empty and "." elements are spelling
// only and left out ("a//./b" gives "a", "b"; "" and "." give none).
std::vector<std::string> relElements(std::string_view rel);
// True when `inner` lies strictly below `outer` (both cleaned); every other path lies below "/".
bool isInside(std::string_view inner, std::string_view outer);

}  // namespace kelvo::base::path
