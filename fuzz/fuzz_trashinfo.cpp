// The Path= line of a .trashinfo file, for any original path: one line of unreserved characters,
// "/" and %XX escapes, which decodes to exactly the original bytes.
#include "fuzz_support.h"
#include "trash/trash_internal.h"

using namespace kelvo;

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;  // the escapes are upper case
}

bool unreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~' || c == '/';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string original(fuzz::bytes(data, size));
  std::string line = trash::encodePath(original);
  std::string decoded;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '%') {
      fuzz::check(unreserved(line[i]), "only unreserved characters stand for themselves");
      decoded += line[i];
      continue;
    }
    fuzz::check(i + 2 < line.size(), "an escape is complete");
    int hi = hexDigit(line[i + 1]), lo = hexDigit(line[i + 2]);
    fuzz::check(hi >= 0 && lo >= 0, "an escape is two hex digits");
    decoded += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  fuzz::check(decoded == original, "the line decodes to the original path");
  return 0;
}
