#include "base/format.h"

#include <cstdarg>
#include <cstdio>

#include "base/cancel.h"

namespace kelvo::base {

std::string format(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  va_list ap2;
  va_copy(ap2, ap);
  int n = std::vsnprintf(nullptr, 0, fmt, ap);
  va_end(ap);
  std::string out(n > 0 ? n : 0, '\0');
  if (n > 0) std::vsnprintf(out.data(), out.size() + 1, fmt, ap2);
  va_end(ap2);
  return out;
}

std::string humanBytes(int64_t n) {
  if (n < 1024) return format("%lld B", static_cast<long long>(n));
  int64_t div = 1024;
  int exp = 0;
  for (int64_t m = n / 1024; m >= 1024; m /= 1024) {
    div *= 1024;
    ++exp;
  }
  return format("%.1f %ciB", static_cast<double>(n) / static_cast<double>(div), "KMGTPE"[exp]);
}

const Error& cancelledError() {
  static const Error err = Error::make("operation cancelled");
  return err;
}

}  // namespace kelvo::base
