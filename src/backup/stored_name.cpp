#include "backup/stored_name.h"

#include <algorithm>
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
  return (c >= 0x01 && c < 0x20) || c >= 0x80 || std::strchr("\"*:<>?\\|%. ", c) != nullptr ||
         isLetter(c);
}

// The length of the UTF-8 character at `at` of `s`, or 0 where the byte there begins none (a
// stray continuation, an overlong form, a surrogate, beyond U+10FFFF, or cut short).
size_t utf8Length(std::string_view s, size_t at) {
  const auto b = [&](size_t i) { return static_cast<unsigned char>(s[at + i]); };
  const unsigned char lead = b(0);
  size_t n = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : (lead & 0xF0) == 0xE0 ? 3
             : lead >= 0xF0 && lead <= 0xF4                ? 4
                                                            : 0;
  if (n == 0 || at + n > s.size()) return 0;
  for (size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
  }
  if (n == 3 && ((lead == 0xE0 && b(1) < 0xA0) || (lead == 0xED && b(1) >= 0xA0))) return 0;
  if (n == 4 && ((lead == 0xF0 && b(1) < 0x90) || (lead == 0xF4 && b(1) >= 0x90))) return 0;
  return n;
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

std::string storedName(std::string_view own, const Refusals& refused, Letters letters) {
  // The FAT drivers and Windows drop a name's trailing dots and spaces, or refuse them.
  size_t trailing = own.size();
  if (!refused.chars.empty()) {
    while (trailing > 0 && isDotOrSpace(own[trailing - 1])) --trailing;
  }
  std::string out;
  out.reserve(own.size() + 8);
  size_t valid = 0;  // the end of the UTF-8 character the last byte read belongs to
  for (size_t i = 0; i < own.size(); ++i) {
    const char c = own[i];
    bool hide = (c != '\0' && refused.chars.find(c) != std::string_view::npos) || i >= trailing ||
                (letters == Letters::Apart && isLetter(c));
    if (refused.notUtf8 && i >= valid) {
      size_t n = utf8Length(own, i);
      hide = hide || n == 0;
      valid = i + std::max<size_t>(n, 1);
    }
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
