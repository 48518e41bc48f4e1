/*
 * Turns an error's code and fields into the Chinese sentence the user reads. say() gives an empty
 * string for no error, words a System error from its operation, paths and errno, and for the other
 * areas looks up a text that render() fills in. A {cause} in a text leads back into say(), so
 * wrapped errors are worded from the outside in.
 */
#include "words/say.h"

#include <cstdlib>

#include "base/format.h"
#include "words/table.h"

namespace kelvo::words {

namespace {

// A text may name a field the error does not carry; it then reads as nothing.
std::string field(const base::Error& err, size_t i) {
  return i < err.fields().size() ? err.fields()[i] : std::string();
}

// The field number in "{bytes:2}" and the like.
size_t indexAfter(std::string_view key, std::string_view prefix) {
  // The view has no terminator of its own, so strtoul gets a copy: "bytes:2" less its prefix gives
  // 2.
  return std::strtoul(std::string(key.substr(prefix.size())).c_str(), nullptr, 10);
}

std::string bytesOf(const std::string& number) {
  return base::humanBytes(std::strtoll(number.c_str(), nullptr, 10));
}

// The fields from `first` on, as a list: "a、b、c".
std::string listFrom(const base::Error& err, size_t first) {
  std::string out;
  for (size_t i = first; i < err.fields().size(); ++i)
    out += (i > first ? "、" : "") + err.fields()[i];
  return out;
}

// A time allowed, in the largest whole unit: "10 分钟", "30 秒", "1500 毫秒".
std::string millisOf(const std::string& number) {
  const long long ms = std::strtoll(number.c_str(), nullptr, 10);
  // Largest unit first: 600000 is whole in seconds too, but must read 10 分钟. 90000 falls through
  // to 90 秒.
  if (ms % 60000 == 0) return base::format("%lld 分钟", ms / 60000);
  if (ms % 1000 == 0) return base::format("%lld 秒", ms / 1000);
  return base::format("%lld 毫秒", ms);
}

// The word that stands between braces in a text, for `err`.
std::string fill(const base::Error& err, std::string_view key) {
  if (key == "cause") return say(err.cause());
  if (key == "errno") return errnoText(err.code());
  if (key.starts_with("bytes:")) return bytesOf(field(err, indexAfter(key, "bytes:")));
  if (key.starts_with("list:")) return listFrom(err, indexAfter(key, "list:"));
  if (key.starts_with("millis:")) return millisOf(field(err, indexAfter(key, "millis:")));
  return field(err, indexAfter(key, ""));
}

std::string render(const base::Error& err, std::string_view text) {
  std::string out;
  for (size_t at = 0; at < text.size();) {
    size_t open = text.find('{', at);
    // A missing '{' passes npos on to close, so one test below covers both a text without further
    // braces and a '{' left open.
    size_t close = open == std::string_view::npos ? open : text.find('}', open);
    if (close == std::string_view::npos) {
      out += text.substr(at);
      break;
    }
    out += text.substr(at, open - at);
    // The filled-in words are not scanned again, so a path that itself contains "{0}" stays as it
    // is.
    out += fill(err, text.substr(open + 1, close - open - 1));
    at = close + 1;
  }
  return out;
}

std::string sayOperation(const base::Error& err) {
  std::string line = opWords(static_cast<base::Op>(err.kind().value));
  line += " " + field(err, 0);
  if (err.fields().size() > 1) line += " → " + field(err, 1);
  return line + "：" + errnoText(err.code());
}

}  // namespace

std::string say(const base::Error& err) {
  if (!err) return "";
  if (err.kind().area == base::Area::System) return sayOperation(err);
  const char* text = textOf(err.kind());
  return text ? render(err, text) : std::string();
}

std::vector<std::string> sayAll(const std::vector<base::Error>& errs) {
  std::vector<std::string> out;
  out.reserve(errs.size());
  for (const base::Error& e : errs) out.push_back(say(e));
  return out;
}

}  // namespace kelvo::words
