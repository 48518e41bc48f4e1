/*
 * Prints the version and exits when any argument is --version; otherwise hands the whole command
 * line to the UI.
 */
#include <cstdio>
#include <cstring>

#include "ui/app/app.h"
#include "ui/app/startup_trace.h"
#include "version/version.h"

int main(int argc, char** argv) {
  kelvo::ui::traceStartup("main");
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--version")) {
      std::printf("Kelvo %s\n", kelvo::version::Version);
      return 0;
    }
  }
  return kelvo::ui::Run(argc, argv);
}
