#pragma once

#include <string>
#include <string_view>
#include <vector>

// JSON output that names every file exactly. Names are bytes; JSON strings are Unicode. A name that
// is valid UTF-8 is written as a plain string. One that is not is written as a string with U+FFFD
// in place of the bad bytes (readable, but naming nothing) and, beside it, under the same key with
// "_b64" added, the exact bytes in base64 (RFC 4648, with padding), which a script decodes to
// reach the real entry. The same value under "_bytes" is kept one release for older scripts.
namespace kelvo::cli::json {

bool validUtf8(std::string_view s);
std::string base64(std::string_view bytes);

// `s` as a JSON string, invalid UTF-8 replaced by U+FFFD. For messages, which only people read.
std::string text(std::string_view s);

// `"key": "name"`, followed by `, "key_b64": "…", "key_bytes": "…"` when the name is not valid
// UTF-8.
std::string name(std::string_view key, std::string_view value);
// `"key": [names…]`, followed by `, "key_b64": [base64 of every name…]` (the same length and
// order) when any of them is not valid UTF-8.
std::string names(std::string_view key, const std::vector<std::string>& values);
// `"key": [texts…]`: messages.
std::string texts(std::string_view key, const std::vector<std::string>& values);

}  // namespace kelvo::cli::json
