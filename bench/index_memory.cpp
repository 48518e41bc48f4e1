// Indexes a tree and prints the entry count, so that /usr/bin/time -v can tell the peak memory of
// an index of that size.
#include <cstdio>

#include "backup/internal.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: index_memory SRC\n");
    return 1;
  }
  auto idx = kelvo::backup::index(argv[1], kelvo::backup::excluder({}), {});
  if (!idx) {
    std::fprintf(stderr, "%s\n", idx.error().message().c_str());
    return 1;
  }
  (*idx)->buildSet();
  std::printf("%zu\n", (*idx)->entries.size());
  return 0;
}
