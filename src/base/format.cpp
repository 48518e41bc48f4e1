/*
 * Turns byte counts, time spans and clock times into short strings, the first two by way of
 * format, which measures its output before writing it.
 */
#include "base/format.h"

#include <cstdarg>
#include <cstdio>

namespace kelvo::base {

std::string format(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  va_list ap2;
  // The measuring pass uses up ap, so the writing pass needs its own copy.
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
  // Each round moves up one unit: 1048576 starts at m = 1024, runs once and gives "1.0 MiB". The
  // largest int64_t stops at exp 5, the E.
  for (int64_t m = n / 1024; m >= 1024; m /= 1024) {
    div *= 1024;
    ++exp;
  }
  return format("%.1f %ciB", static_cast<double>(n) / static_cast<double>(div), "KMGTPE"[exp]);
}

std::string formatSpan(int64_t seconds) {
  // Work in unsigned magnitude so that the most negative value keeps its sign without overflow.
  uint64_t s = seconds < 0 ? 0 - static_cast<uint64_t>(seconds) : static_cast<uint64_t>(seconds);
  const char* sign = seconds < 0 ? "-" : "";
  unsigned long long h = s / 3600, m = s / 60 % 60, sec = s % 60;
  if (h > 0) return format("%s%lluh%llum%llus", sign, h, m, sec);
  if (m > 0) return format("%s%llum%llus", sign, m, sec);
  return format("%s%llus", sign, sec);
}

std::string localTime(std::time_t when, const char* layout) {
  struct tm local {};
  ::localtime_r(&when, &local);
  char buf[64];
  // strftime returns 0 when the text does not fit in buf, which gives an empty string.
  return std::string(buf, std::strftime(buf, sizeof buf, layout, &local));
}

}  // namespace kelvo::base
