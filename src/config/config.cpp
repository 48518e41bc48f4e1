#include "config/config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "base/fs.h"
#include "base/locations.h"
#include "base/path.h"

namespace kelvo::config {

using base::Error;

namespace {

const std::vector<std::string>& defaultExcludes() {
  static const std::vector<std::string> list{"Library", "AppData/Local/Temp", ".cache", ".npm",
                                             ".Trash"};
  return list;
}

}  // namespace

Config Default() {
  Config c;
  c.BackupExcludes = defaultExcludes();
  return c;
}

std::string Path() {
  std::string dir = base::userConfigDir().value_or("");
  if (dir.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    dir = tmp && *tmp ? tmp : "/tmp";
  }
  return base::path::join(dir, "kelvo", "config.json");
}

Config Load() {
  // A settings file is a few kilobytes; refusing anything huge keeps a hostile file harmless.
  constexpr std::streamsize kMaxSize = 16 << 20;
  std::ifstream in(Path(), std::ios::binary);
  if (!in) return Default();
  std::string text(kMaxSize + 1, '\0');
  in.read(text.data(), kMaxSize + 1);
  if (in.bad() || in.gcount() > kMaxSize) return Default();
  text.resize(static_cast<size_t>(in.gcount()));
  std::optional<Config> cfg = decode(text);
  if (!cfg) return Default();
  // Each default is added only when missing, so the list does not grow with every save.
  if (!cfg->BackupExcludes) cfg->BackupExcludes.emplace();
  for (const std::string& d : defaultExcludes()) {
    auto& list = *cfg->BackupExcludes;
    if (std::find(list.begin(), list.end(), d) == list.end()) list.push_back(d);
  }
  return *cfg;
}

Error Config::Save() const {
  std::string text = encode(*this);
  std::string file = Path();
  if (Error e = base::mkdirAll(base::path::parent(file), 0755)) return e;
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return base::errnoError("open", file, errno);
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      Error e = base::errnoError("write", file, errno);
      ::close(fd);
      return e;
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) return base::errnoError("close", file, errno);
  return {};
}

std::vector<junk::Rule> rulesFromConfig(const Config& cfg) {
  std::vector<junk::Rule> rules = junk::Builtin();
  if (cfg.CustomRules) rules.insert(rules.end(), cfg.CustomRules->begin(), cfg.CustomRules->end());
  return rules;
}

}  // namespace kelvo::config
