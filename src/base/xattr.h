#pragma once

#include <expected>
#include <string>
#include <utility>
#include <vector>

// An entry's extended attributes (tags, access lists, the desktop's own notes): the platform's
// calls live in xattr_linux.cpp / xattr_darwin.cpp.
namespace kelvo::base {

using XattrList = std::vector<std::pair<std::string, std::string>>;

// The attributes of the entry `name` of the open folder `dirFd` that a backup keeps, sorted by
// name: a link's own, never what it points to. Empty where the file system keeps none; errno on
// failure.
std::expected<XattrList, int> readXattrsAt(int dirFd, const std::string& name);
// Sets one attribute on the entry `name` of `dirFd` (a link's own); 0 or errno.
int writeXattrAt(int dirFd, const std::string& name, const std::string& key,
                 const std::string& value);
// The same for an open file.
int writeXattrFd(int fd, const std::string& key, const std::string& value);
// The attributes of an open file, as readXattrsAt.
std::expected<XattrList, int> readXattrsFd(int fd);

}  // namespace kelvo::base
