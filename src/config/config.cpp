#include "config/config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <optional>

#include "base/fd.h"
#include "base/fs.h"
#include "base/locations.h"
#include "base/path.h"

namespace kelvo::config {

using base::Error;

namespace {

const std::vector<std::string>& defaultExcludes() {
  static const std::vector<std::string> list{"Library", "AppData/Local/Temp", ".cache", ".npm",
                                             base::homeTrash()};
  return list;
}

}  // namespace

Config Default() {
  Config c;
  c.BackupExcludes = defaultExcludes();
  return c;
}

std::expected<std::string, Error> Path() {
  if (auto dir = base::userConfigDir()) return base::path::join(*dir, "kelvo", "config.json");
  // Without a home (a service, env -i) a shared folder such as /tmp would hand over whatever
  // another user put there first: the settings then live in a folder of this user's alone.
  auto run = base::userRuntimeDir();
  auto own = run ? base::privateDir(base::path::join(*run, "kelvo")) : run;
  if (!own) {
    return std::unexpected(Error::wrap(ErrorKind::NoPlace, {}, own.error()));
  }
  return base::path::join(*own, "config.json");
}

namespace {

// The settings file's content; nullopt when it is missing, not a regular file (a named pipe would
// block a plain open for ever), unreadable or larger than any real settings file.
std::optional<std::string> readSettings(const std::string& file) {
  // A settings file is a few kilobytes; refusing anything huge keeps a hostile file harmless.
  constexpr off_t kMaxSize = 16 << 20;
  base::Fd fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return std::nullopt;
  struct stat st {};
  std::optional<std::string> text;
  if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxSize) {
    std::string buf(static_cast<size_t>(st.st_size) + 1, '\0');
    size_t got = 0;
    ssize_t n = 0;
    while (got < buf.size() && (n = ::read(fd.get(), buf.data() + got, buf.size() - got)) != 0) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      got += static_cast<size_t>(n);
    }
    if (n >= 0 && got <= static_cast<size_t>(kMaxSize)) text = buf.substr(0, got);
  }
  return text;
}

}  // namespace

Config Load() {
  auto file = Path();
  std::optional<std::string> text = file ? readSettings(*file) : std::nullopt;
  std::optional<Config> cfg = text ? decode(*text) : std::nullopt;
  if (!cfg) return Default();
  if (!cfg->BackupExcludes) cfg->BackupExcludes.emplace();
  // A box the user left without some default stays so.
  if (cfg->ExcludesAsIs) return *cfg;
  // Each default is added only when missing, so the list does not grow with every save.
  for (const std::string& d : defaultExcludes()) {
    auto& list = *cfg->BackupExcludes;
    if (std::find(list.begin(), list.end(), d) == list.end()) list.push_back(d);
  }
  return *cfg;
}

std::string SetAsideUnusable() {
  auto path = Path();
  if (!path) return "";
  const std::string& file = *path;
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0) return "";
  if (S_ISREG(st.st_mode) && st.st_size == 0) return "";  // an empty file holds nothing to lose
  std::optional<std::string> text = readSettings(file);
  if (text && decode(*text)) return "";
  for (int n = 1; n < 100; ++n) {
    std::string kept = file + ".bad" + (n == 1 ? "" : "." + std::to_string(n));
    Error err = base::renameNoReplace(AT_FDCWD, file, kept, kept);
    if (!err) return kept;
    if (err.code() != EEXIST) return "";
  }
  return "";
}

bool adoptNewerRun(Config& cfg, const Config& newer) {
  bool same = cfg.LastSrc == newer.LastSrc && cfg.LastDst == newer.LastDst &&
              cfg.LastDstUUID == newer.LastDstUUID && cfg.LastDstFolder == newer.LastDstFolder;
  if (!same) return false;
  bool adopted = false;
  if (newer.LastRunTime > cfg.LastRunTime) {
    cfg.LastRunTime = newer.LastRunTime;
    cfg.LastRunOutcome = newer.LastRunOutcome;
    cfg.LastRunFailed = newer.LastRunFailed;
    cfg.LastSuccess = std::max(cfg.LastSuccess, newer.LastSuccess);
    adopted = true;
  }
  if (newer.LastVerifyTime > cfg.LastVerifyTime) {
    cfg.LastVerifyTime = newer.LastVerifyTime;
    cfg.LastVerifyProblems = newer.LastVerifyProblems;
    adopted = true;
  }
  return adopted;
}

namespace {

// A confirmed original place is never taken back: one that another process confirmed since this
// record was read stays.
void keepConfirmations(Config& cfg, const Config& onDisk) {
  for (const ConfirmedOrigin& c : onDisk.ConfirmedOrigins) {
    if (std::ranges::find(cfg.ConfirmedOrigins, c) == cfg.ConfirmedOrigins.end()) {
      cfg.ConfirmedOrigins.push_back(c);
    }
  }
}

}  // namespace

Error Config::Save() const {
  // kelvo-cli may have recorded a run or a verify since this record was read; the window would
  // write it over.
  auto path = Path();
  if (!path) return path.error();
  std::string file = *path;
  Config out = *this;
  if (std::optional<std::string> old = readSettings(file)) {
    if (std::optional<Config> onDisk = decode(*old)) {
      adoptNewerRun(out, *onDisk);
      keepConfirmations(out, *onDisk);
    }
  }
  std::string text = encode(out);
  if (Error e = base::mkdirAll(base::path::parent(file), 0755)) return e;
  // A settings file kept elsewhere through a link (a dotfiles folder) is replaced where it lives.
  char real[PATH_MAX];
  if (::realpath(file.c_str(), real)) file = real;
  struct stat old {};
  mode_t mode = ::stat(file.c_str(), &old) == 0 ? old.st_mode & 0777 : 0600;
  // Written whole and renamed over the old file: a crash or a full disk never leaves a truncated
  // settings file.
  std::string folder = base::path::parent(file);
  base::Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return base::errnoError(base::Op::Open, folder, errno);
  return base::replaceFileAt(dir.get(), base::path::base(file), text, mode, file);
}

std::vector<junk::Rule> rulesFromConfig(const Config& cfg) {
  std::vector<junk::Rule> rules = junk::Builtin();
  if (cfg.CustomRules) rules.insert(rules.end(), cfg.CustomRules->begin(), cfg.CustomRules->end());
  return rules;
}

}  // namespace kelvo::config
