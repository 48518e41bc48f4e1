#pragma once

#include <expected>
#include <string>
#include <string_view>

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
// True when `inner` lies strictly below `outer` (both cleaned); every other path lies below "/".
bool isInside(std::string_view inner, std::string_view outer);

}  // namespace kelvo::base::path
