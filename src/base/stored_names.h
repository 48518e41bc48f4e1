#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

namespace kelvo::base {

// The entries of a tree that a drive holds under another name than their own (a name its file
// system refuses): each one's own path, and the name it is held under there. The folders on the
// way are entries of their own.
class StoredNames {
 public:
  void add(std::string_view rel, std::string_view stored);
  // Every entry on the way to `rel`, which the drive holds as `stored` (as many parts).
  void addPath(std::string_view rel, std::string_view stored);
  bool empty() const { return names_.empty(); }

  // The name the drive holds the entry `rel` under.
  std::string_view leafOf(std::string_view rel) const;
  // The path the drive holds `rel` under.
  std::string pathOf(std::string_view rel) const;

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, std::string, Hash, std::equal_to<>> names_;
};

}  // namespace kelvo::base
