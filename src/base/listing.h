#pragma once

#include <string>
#include <vector>

namespace kelvo::base {

// Names of the directories directly in `folder` (links excluded, whatever they point at), in byte
// order; empty when the folder cannot be listed.
std::vector<std::string> listDirs(const std::string& folder);

}  // namespace kelvo::base
