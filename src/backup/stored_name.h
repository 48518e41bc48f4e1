#pragma once

#include <string>
#include <string_view>

// How a backup holds names that its drive refuses (FAT and exFAT refuse `:` `?` `*` `"` `<` `>`
// `|` `\`, control characters and trailing dots and spaces; they and NTFS refuse a byte that is no
// part of a UTF-8 character) or confuses (a drive that takes "Dir" for "dir"): each such character
// stands as "%XX", its byte in hex (":" as "%3A"), and a "%" that would read as one stands as
// "%25". Everything readable stays as it was, and every name comes back exactly: the same bytes,
// whatever the drive.
namespace kelvo::backup {

enum class Letters {
  AsTheyAre,
  Apart,  // every letter too: the name then stands apart from any spelt the same but for case
};

// What a drive refuses in names.
struct Refusals {
  std::string_view chars;  // characters no name may hold (and then trailing dots and spaces)
  bool notUtf8 = false;    // bytes that are no part of a UTF-8 character
};

// The name under which a drive that refuses `refused` holds `own`.
std::string storedName(std::string_view own, const Refusals& refused, Letters letters);

// The own name of an entry held as `held` (a whole path as well: "/" never stands for anything).
std::string ownName(std::string_view held);

// ASCII letters lowered: how a drive that takes "Dir" for "dir" compares names.
std::string caseFolded(std::string_view name);

}  // namespace kelvo::backup
