/*
 * Builds pieces of JSON text by hand and returns them as strings for a caller to join into an
 * object. `name` and `names` write the readable value through `text`, then test the raw bytes with
 * `validUtf8` and, where that fails, append base64 copies through `exactBytes`. The keyed pieces
 * have no braces and no trailing comma, which are left to the caller. Keys go out without
 * escaping, so they must hold nothing that JSON would need escaped.
 */
#include "cli/json_out.h"

#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>

namespace kelvo::cli::json {

bool validUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    // The lead byte fixes the length and the range of the second byte, which rules out overlong
    // forms, surrogates (U+D800–U+DFFF) and code points above U+10FFFF.
    size_t len;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      // Stray continuation bytes (80–BF), C0, C1 and F5–FF end up here: none of them can open a
      // sequence.
      return false;
    }
    // A sequence cut off by the end of the string fails here, before its second byte is read.
    if (s.size() - i < len) return false;
    unsigned char second = s[i + 1];
    if (second < lo || second > hi) return false;
    for (size_t k = 2; k < len; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += len;
  }
  return true;
}

// Reads three bytes at a time as one 24-bit number and cuts it into four 6-bit digits. n real
// bytes give n + 1 digits and "=" fills the rest: "M" (4D) makes v = 4D0000, digits 19 and 16, so
// "TQ==".
std::string base64(std::string_view bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    size_t n = bytes.size() - i < 3 ? bytes.size() - i : 3;
    uint32_t v = 0;
    for (size_t k = 0; k < 3; ++k) {
      v = (v << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0);
    }
    for (size_t k = 0; k < 4; ++k) {
      out += k <= n ? kDigits[(v >> (18 - 6 * k)) & 63] : '=';
    }
  }
  return out;
}

std::string text(std::string_view s) {
  return nlohmann::json(std::string(s))
      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

namespace {

std::string key(std::string_view k) {
  return "\"" + std::string(k) + "\": ";
}

std::string list(const std::vector<std::string>& values, std::string (*one)(std::string_view)) {
  std::string out = "[";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) out += ", ";
    out += one(values[i]);
  }
  return out + "]";
}

std::string quotedBase64(std::string_view s) {
  return "\"" + base64(s) + "\"";
}

}  // namespace

namespace {

// The exact bytes of a name, under KEY_b64; KEY_bytes, which once meant the same, stays beside it
// for one release (elsewhere "_bytes" counts bytes).
std::string exactBytes(std::string_view k, const std::string& encoded) {
  return ", " + key(std::string(k) + "_b64") + encoded + ", " + key(std::string(k) + "_bytes") +
         encoded;
}

}  // namespace

std::string name(std::string_view k, std::string_view value) {
  std::string out = key(k) + text(value);
  if (!validUtf8(value)) out += exactBytes(k, quotedBase64(value));
  return out;
}

std::string names(std::string_view k, const std::vector<std::string>& values) {
  std::string out = key(k) + list(values, text);
  // One bad name encodes the whole list, so that an index means the same entry in both arrays. An
  // empty list passes the test and gets no base64.
  if (!std::all_of(values.begin(), values.end(), validUtf8)) {
    out += exactBytes(k, list(values, quotedBase64));
  }
  return out;
}

std::string texts(std::string_view k, const std::vector<std::string>& values) {
  return key(k) + list(values, text);
}

}  // namespace kelvo::cli::json
