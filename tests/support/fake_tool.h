#pragma once

#include <sys/stat.h>

#include <fstream>
#include <string>

namespace kelvo::test {

// Writes the executable shell script `dir`/`name` that runs `body`. The PATH a test gives the
// program names only its fake tools; the script itself finds the system's commands.
inline std::string fakeTool(const std::string& dir, const std::string& name,
                            const std::string& body) {
  std::string p = dir + "/" + name;
  std::ofstream(p, std::ios::binary | std::ios::trunc) << "#!/bin/sh\nPATH=/usr/bin:/bin\n"
                                                       << body << "\n";
  ::chmod(p.c_str(), 0755);
  return p;
}

}  // namespace kelvo::test
