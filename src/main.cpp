#include <unistd.h>

#include <cstdio>

#include "ui/app.h"

int main(int argc, char** argv) {
  int code = kelvo::ui::Run(argc, argv);
  // A scan, a move or a backup may still run on its own thread; it is neither waited for nor
  // cancelled, and ending here keeps it from reaching for a window that is gone.
  std::fflush(nullptr);
  ::_exit(code);
}
