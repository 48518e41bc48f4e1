#pragma once

#include <string>
#include <string_view>

// The platform-neutral half of the confined way in, shared by both platform layers.
namespace kelvo::base {

// One path element: not empty, no "/", not "." or "..".
bool isOneElement(std::string_view name);
// A relative path of such elements ("" and "." name the folder itself).
bool isBeneathPath(std::string_view rel);
// `p` is `dir` or lies below it (both clean and absolute).
bool isAtOrBelow(std::string_view p, std::string_view dir);

// The element-by-element way: each element opened with O_NOFOLLOW relative to its parent, and
// refused with EXDEV when it belongs to another mount than its parent.
int openCheckedChild(int dirFd, const std::string& name, int flags);
int openCheckedPath(int rootFd, std::string_view rel, int flags);
// The element-by-element way from "/" (or the working folder for a relative path), crossing mounts.
int openFolderStepwise(const std::string& path);

}  // namespace kelvo::base
