#include "drives/drives_internal.h"

namespace kelvo::drives {

const std::set<std::string>& systemVolumes() {
  static const std::set<std::string> names{"Macintosh HD",
                                           "Macintosh HD - Data",
                                           "MobileBackups",
                                           "Update",
                                           "Recovery",
                                           "Preboot",
                                           "VM",
                                           "com.apple.TimeMachine.localsnapshots"};
  return names;
}

std::vector<std::string> mountFolders() {
  return {"/Volumes"};
}

}  // namespace kelvo::drives
