#include "backup/stored_name.h"

#include <cstring>

namespace kelvo::backup {

namespace {

bool isLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDotOrSpace(int c) {
  return c == '.' || c == ' ';
}

// The characters a "%XX" may stand for, on any drive: the same set whatever the drive refuses, so
// that reading a name back needs no knowledge of the drive it was written for. Dots and spaces
// only at the end of a name, where a drive drops them: "My%20File.pdf" in the middle is itself.
bool mayStandIn(unsigned char c) {
  return (c >= 0x01 && c < 0x20) || std::strchr("\"*:<>?\\|%. ", c) != nullptr || isLetter(c);
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;  // lowercase hex is never written, so "%3a" is only ever itself
}

// The character that "%XX" at `at` of `s` spells, whatever it may stand for; -1 for none.
int spelledAt(std::string_view s, size_t at) {
  if (at + 2 >= s.size() || s[at] != '%') return -1;
  int hi = hexValue(s[at + 1]), lo = hexValue(s[at + 2]);
  return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
}

// Whether `rest` (to the end of the name) is only stand-ins for dots and spaces; with `own`, the
// dots and spaces themselves count too (they are written as stand-ins at a name's end).
bool onlyTrailing(std::string_view rest, bool own) {
  for (size_t i = 0; i < rest.size() && rest[i] != '/';) {
    if (own && isDotOrSpace(rest[i])) {
      ++i;
    } else if (isDotOrSpace(spelledAt(rest, i))) {
      i += 3;
    } else {
      return false;
    }
  }
  return true;
}

// The character "%XX" at `at` of `s` stands for, or -1 where it is itself; `own`: as `s` would read
// once held (see onlyTrailing).
int standInAt(std::string_view s, size_t at, bool own) {
  int c = spelledAt(s, at);
  if (c < 0 || !mayStandIn(static_cast<unsigned char>(c))) return -1;
  if (isDotOrSpace(c) && !onlyTrailing(s.substr(at + 3), own)) return -1;
  return c;
}

void putStandIn(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out.push_back('%');
  out.push_back(kHex[c >> 4]);
  out.push_back(kHex[c & 15]);
}

}  // namespace

std::string storedName(std::string_view own, std::string_view refused, Letters letters) {
  // The FAT drivers and Windows drop a name's trailing dots and spaces, or refuse them.
  size_t trailing = own.size();
  if (!refused.empty()) {
    while (trailing > 0 && isDotOrSpace(own[trailing - 1])) --trailing;
  }
  std::string out;
  out.reserve(own.size() + 8);
  for (size_t i = 0; i < own.size(); ++i) {
    const char c = own[i];
    const bool hide = (c != '\0' && refused.find(c) != std::string_view::npos) || i >= trailing ||
                      (letters == Letters::Apart && isLetter(c));
    if (hide || (c == '%' && standInAt(own, i, true) >= 0)) {
      putStandIn(out, static_cast<unsigned char>(c));
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string ownName(std::string_view held) {
  if (held.find('%') == std::string_view::npos) return std::string(held);
  std::string out;
  out.reserve(held.size());
  for (size_t i = 0; i < held.size();) {
    int c = standInAt(held, i, false);
    if (c >= 0) {
      out.push_back(static_cast<char>(c));
      i += 3;
    } else {
      out.push_back(held[i++]);
    }
  }
  return out;
}

std::string caseFolded(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace kelvo::backup
