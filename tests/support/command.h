#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace kelvo::test {

// `s` as one word of a shell command line.
inline std::string shellQuoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// What a shell command printed (its output and its errors), and whether it succeeded.
struct CommandOutcome {
  bool ok = false;
  std::string output;  // with trailing blanks and line ends taken off
};

inline CommandOutcome runCommand(const std::string& cmd) {
  CommandOutcome out;
  FILE* p = ::popen(("(" + cmd + ") 2>&1").c_str(), "r");
  if (!p) return out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) out.output += buf;
  out.ok = ::pclose(p) == 0;
  while (!out.output.empty() && (out.output.back() == '\n' || out.output.back() == ' ')) {
    out.output.pop_back();
  }
  return out;
}

// "" when `cmd` succeeded, else the command and what it said: a reason a test can give.
inline std::string failureOf(const std::string& cmd) {
  CommandOutcome r = runCommand(cmd);
  if (r.ok) return "";
  return "failed: " + cmd + (r.output.empty() ? "" : " (" + r.output + ")");
}

}  // namespace kelvo::test
