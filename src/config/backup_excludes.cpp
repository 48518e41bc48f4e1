#include "config/backup_excludes.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "base/dir_names.h"
#include "base/fd.h"
#include "base/listing.h"
#include "base/locations.h"
#include "base/path.h"
#include "caches/caches.h"
#include "junk/rules.h"

namespace kelvo::config {

namespace {

// Length of the white-space character at the start of `s`, or 0: ASCII blanks and controls, and
// the Unicode spaces (category Z, and U+0085), which QString::trimmed removes as well.
size_t spaceAt(std::string_view s) {
  unsigned char c = s[0];
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  static constexpr std::string_view kWide[] = {"\u0085", "\u00A0", "\u1680", "\u2000", "\u2001",
                                               "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
                                               "\u2007", "\u2008", "\u2009", "\u200A", "\u2028",
                                               "\u2029", "\u202F", "\u205F", "\u3000"};
  for (std::string_view w : kWide) {
    if (s.starts_with(w)) return w.size();
  }
  return 0;
}

// Length of the white-space character that ends `s`, or 0.
size_t spaceBefore(std::string_view s) {
  for (size_t len = 1; len <= 3 && len <= s.size(); ++len) {
    std::string_view tail = s.substr(s.size() - len);
    if (spaceAt(tail) == len) return len;
  }
  return 0;
}

std::string_view trim(std::string_view s) {
  while (!s.empty()) {
    size_t n = spaceAt(s);
    if (n == 0) break;
    s.remove_prefix(n);
  }
  while (!s.empty()) {
    size_t n = spaceBefore(s);
    if (n == 0) break;
    s.remove_suffix(n);
  }
  return s;
}

// `name` as a pattern that matches exactly that name.
std::string literal(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// True when the folder `rel` of `home` holds nothing but the caches at `places` and folders that
// hold nothing else; false when it cannot be read.
bool holdsOnlyCaches(const std::string& home, const std::string& rel,
                     const std::vector<std::string>& places) {
  const std::string path = base::path::join(home, rel);
  base::Fd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return false;
  std::expected<std::vector<base::DirName>, int> names = base::readDirNames(fd.get());
  fd.reset();  // the folders below are read in turn, one handle at a time
  if (!names) return false;
  for (const base::DirName& n : *names) {
    const std::string inner = rel + "/" + n.name;
    if (std::find(places.begin(), places.end(), inner) != places.end()) continue;
    const bool holdsOne = std::any_of(places.begin(), places.end(), [&](const std::string& p) {
      return p.starts_with(inner + "/");
    });
    if (!holdsOne || !holdsOnlyCaches(home, inner, places)) return false;
  }
  return true;
}

// What to leave out for the cache at `place`: the highest folder around it that holds nothing
// but caches, so that the backup gets no empty folder for it ("go/pkg" where Go's "go/pkg/mod" is
// all it holds). A folder at the top of the home folder stays: as a pattern it would be a name,
// which leaves out that name at every depth.
std::string cacheFolder(const std::string& home, const std::string& place,
                        const std::vector<std::string>& places) {
  std::string at = place;
  for (;;) {
    const size_t slash = at.rfind('/');
    if (slash == std::string::npos) return at;
    std::string up = at.substr(0, slash);
    if (up.find('/') == std::string::npos || !holdsOnlyCaches(home, up, places)) return at;
    at = std::move(up);
  }
}

// Whether two paths name the same folder, lexically: links are not resolved.
bool samePath(std::string_view a, std::string_view b) {
  auto x = base::path::abs(a), y = base::path::abs(b);
  return x && y && *x == *y;
}

}  // namespace

std::vector<std::string> patternLines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = trim(text.substr(0, nl));
    if (!line.empty()) lines.emplace_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

std::string excludeText(const Config& cfg) {
  std::string text;
  const std::vector<std::string> list = cfg.BackupExcludes.value_or(std::vector<std::string>{});
  for (size_t i = 0; i < list.size(); ++i) text += (i ? "\n" : "") + list[i];
  return text;
}

std::vector<std::string> topHiddenExcludes(const std::string& dir) {
  std::vector<std::string> hidden;
  for (std::string& name : base::listDirs(dir)) {
    if (name.starts_with(".")) hidden.push_back(std::move(name));
  }
  return hidden;
}

BackupExcludes backupExcludes(const Config& cfg, std::string_view src, std::string_view userText,
                              ExcludeChoice choice) {
  BackupExcludes ex;
  if (choice.junk) {
    std::vector<junk::Rule> rules = rulesFromConfig(cfg);
    ex.patterns = junk::excludeNames(rules);
    for (junk::Rule& r : rules) {
      if (!r.Markers.empty() && r.Name.find('/') == std::string::npos)
        ex.marked.push_back(std::move(r));
    }
  }
  for (std::string& p : patternLines(userText)) ex.patterns.push_back(std::move(p));
  auto home = base::homeDir();
  ex.srcIsHome = home && samePath(src, *home);
  if (choice.topHidden && ex.srcIsHome) {
    ex.hidden = topHiddenExcludes(*home);
    // Hidden folders are names, not patterns: ".[x]" must leave out itself, not ".x".
    for (const std::string& h : ex.hidden) ex.patterns.push_back(literal(h));
  }
  if (choice.caches && ex.srcIsHome) {
    // Their contents come back from the network when a tool needs them; a path from the top of
    // the home folder, so a folder of the same name elsewhere is still backed up.
    for (const caches::Found& c : caches::Locate(*home)) ex.caches.push_back(c.Row.Place);
    std::vector<std::string> folders;
    for (const std::string& place : ex.caches) {
      std::string folder = cacheFolder(*home, place, ex.caches);
      if (std::find(folders.begin(), folders.end(), folder) != folders.end()) continue;
      ex.patterns.push_back(literal(folder));
      folders.push_back(std::move(folder));
    }
  }
  return ex;
}

}  // namespace kelvo::config
