#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/run.h"
#include "support/tempdir.h"

namespace kelvo::test {

// A home folder of its own for each test, with its settings and Trash inside it.
class CliTest : public ::testing::Test {
 protected:
  TempDir home;
  std::vector<std::string> env{"HOME=" + home.path(), "XDG_CONFIG_HOME=" + (home / ".config"),
                               "XDG_DATA_HOME=" + (home / ".local/share")};

  // The settings file of `home`.
  std::string settingsFile() const {
#ifdef KELVO_PLATFORM_DARWIN
    return home / "Library/Application Support/kelvo/config.json";
#else
    return home / ".config/kelvo/config.json";
#endif
  }
  // Writes it.
  void settings(const std::string& text) {
    home.file(settingsFile().substr(home.path().size() + 1), text);
  }
};

// The bytes of RFC 4648 base64 text (with padding); "!" when it is not such text.
inline std::string fromBase64(const std::string& text) {
  static const std::string digits =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (text.size() % 4 != 0) return "!";
  std::string out;
  for (size_t i = 0; i < text.size(); i += 4) {
    uint32_t v = 0;
    int pad = 0;
    for (size_t k = 0; k < 4; ++k) {
      char c = text[i + k];
      size_t d = digits.find(c);
      if (c == '=' && i + 4 == text.size() && k >= 2) {
        ++pad;
        d = 0;
      } else if (d == std::string::npos || pad) {
        return "!";
      }
      v = (v << 6) | static_cast<uint32_t>(d);
    }
    for (int k = 0; k < 3 - pad; ++k) out += static_cast<char>((v >> (16 - 8 * k)) & 0xFF);
  }
  return out;
}

// The exact name under `key` of a JSON object: its "KEY_bytes" when present, else the string.
inline std::string exactName(const nlohmann::json& obj, const std::string& key) {
  if (obj.contains(key + "_b64")) return fromBase64(obj[key + "_b64"].get<std::string>());
  return obj[key].get<std::string>();
}

}  // namespace kelvo::test
