#include <cstdio>

#include "cli/command.h"

int main(int argc, char** argv) {
  kelvo::cli::Parsed p = kelvo::cli::parse(std::vector<std::string>(argv + 1, argv + argc));
  if (p.run) return p.run();
  std::fputs(p.out.c_str(), stdout);
  std::fputs(p.err.c_str(), stderr);
  return p.status;
}
