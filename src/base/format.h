#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace kelvo::base {

// printf-style formatting into a std::string.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// "%d B" below 1024, else one decimal and a binary unit: 1536 gives "1.5 KiB".
std::string humanBytes(int64_t n);

// A span of whole seconds as hours, minutes and seconds: "0s", "45s", "2m5s", "1h0m0s", "-45s".
std::string formatSpan(int64_t seconds);

// `when` in local time, written by strftime's `layout` ("%Y-%m-%d" and the like).
std::string localTime(std::time_t when, const char* layout);

}  // namespace kelvo::base
