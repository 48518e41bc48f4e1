#pragma once

#include <string>

#include "drives/drives.h"

namespace kelvo::drives {

// Fills the label, UUID and (for a file system mounted through FUSE) the real type of the block
// device `device`: read from the device itself where it can be opened, else from the links that
// udev keeps in /dev/disk. Leaves them as they are when neither tells.
void readIdentity(const std::string& device, Drive& d);

}  // namespace kelvo::drives
