#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace kelvo::test {

// What `du -sb` says of `path` (apparent bytes, a file with several names once), or -1.
inline int64_t duBytes(const std::string& path) {
  std::string quoted = "'";
  for (char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  FILE* p = ::popen(("du -sb " + quoted + "'").c_str(), "r");
  if (!p) return -1;
  long long n = -1;
  if (std::fscanf(p, "%lld", &n) != 1) n = -1;
  ::pclose(p);
  return n;
}

}  // namespace kelvo::test
