#pragma once

// The commands of the property that nothing outside a command's target is ever written or
// removed, each run on a fresh OutsideWorld: the mirror (with and without the delete option and
// history), restores (to a picked folder and to the original place), and the Trash (a move by
// rename or by copy, then emptying it or putting the item back).

#include <grp.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "backup/mirror.h"
#include "backup/restore.h"
#include "support/outside_world.h"
#include "trash/trash.h"

namespace kelvo::test {

enum class Command { Mirror, RestoreElsewhere, RestoreInPlace, TrashThenPurge, TrashThenUndo };
inline constexpr int kCommands = 5;

inline const char* commandName(Command c) {
  static const char* names[] = {"mirror", "restore elsewhere", "restore in place",
                                "trash then purge", "trash then undo"};
  return names[static_cast<int>(c)];
}

// Where one case runs: the world's root and, for a Trash on another file system, a second folder.
struct Stage {
  std::string world;      // an empty folder: the world
  std::string otherHome;  // an empty folder on another file system, or ""
  uid_t uid = ::geteuid();
};

// What went wrong, or "" when the property held.
struct Outcome {
  std::string broken;
};

namespace detail {

inline void setHome(const std::string& home) {
  ::setenv("HOME", home.c_str(), 1);
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("XDG_CONFIG_HOME");
}

inline backup::Options mirrorOptions(OutsideWorld& w, bool history, bool deleteStale) {
  backup::Options o;
  o.Src = w.at("src");
  o.Dst = w.at("dst");
  o.History = history;
  o.DeleteStale = deleteStale;
  o.Threads = 1 + static_cast<int>(w.pick(2));
  return o;
}

// A relative path of the backup to restore, picked among what it holds.
inline std::string pickEntry(OutsideWorld& w) {
  auto entries = backup::ListEntries(w.at("dst"), "");
  if (!entries || entries->empty()) return "";
  return (*entries)[w.pick(entries->size())].Rel;
}

inline void run(Command c, OutsideWorld& w, const std::string& home) {
  setHome(home);
  switch (c) {
    case Command::Mirror:
      (void)backup::Mirror(mirrorOptions(w, w.pick(2), w.pick(2)));
      break;
    case Command::RestoreElsewhere:
    case Command::RestoreInPlace: {
      std::string rel = pickEntry(w);
      if (rel.empty()) break;
      std::string to = c == Command::RestoreElsewhere ? w.at("restore-to") : "";
      std::string origin = to.empty() ? backup::OriginOf(w.at("dst")) : "";
      (void)backup::Restore({w.at("dst"), "", rel, to, "", origin}, {});
      break;
    }
    case Command::TrashThenPurge:
    case Command::TrashThenUndo: {
      auto moved = trash::MoveItem(w.at("work/proj"));
      if (!moved) break;
      if (c == Command::TrashThenPurge) {
        (void)trash::Purge(*moved);
      } else {
        (void)trash::Restore(*moved);
      }
      break;
    }
  }
}

// Runs `c` as the ordinary user `uid` in a child process; false when it did not end normally.
inline bool runAs(uid_t uid, Command c, OutsideWorld& w, const std::string& home) {
  pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 ||
        ::setresuid(uid, uid, uid) != 0) {
      ::_exit(3);
    }
    run(c, w, home);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The lines of one fingerprint that the other lacks, marked "-" (gone) and "+" (new).
inline std::string difference(const std::string& before, const std::string& after) {
  auto lines = [](const std::string& s) {
    std::vector<std::string> out;
    for (size_t at = 0; at < s.size();) {
      size_t end = s.find('\n', at);
      if (end == std::string::npos) end = s.size();
      out.push_back(s.substr(at, end - at));
      at = end + 1;
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  std::vector<std::string> a = lines(before), b = lines(after), gone, added;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(gone));
  std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(added));
  std::string out;
  for (const std::string& l : gone) out += "- " + l + "\n";
  for (const std::string& l : added) out += "+ " + l + "\n";
  return out;
}

}  // namespace detail

// Builds a world from `seed` on `stage`, runs `c` on it (as `stage.uid`, in a child process when
// that is not the current user) and checks that nothing outside the command's targets changed.
inline Outcome checkCommand(const Stage& stage, uint64_t seed, Command c, bool mounts) {
  OutsideWorld w(stage.world, seed, mounts);
  const bool copyTrash = !stage.otherHome.empty() && w.pick(2) == 0;
  std::string home = copyTrash ? stage.otherHome : w.at("home");
  w.build({"src", "dst", "work/proj", "restore-to"}, {"home"});
  std::string uidText = std::to_string(stage.uid);
  // A drive Trash that cannot be used sends the item to the home Trash: by copy when that lies on
  // another file system.
  if (copyTrash) ::close(::open(w.at(".Trash-" + uidText).c_str(), O_CREAT | O_WRONLY, 0644));
  // A backup made before the command, and what has happened since: the source changed, and
  // hazards planted where the command writes.
  if (c != Command::TrashThenPurge && c != Command::TrashThenUndo) {
    backup::Options o = detail::mirrorOptions(w, c != Command::Mirror, false);
    detail::setHome(home);
    (void)backup::Mirror(o);
    w.change("src");
    w.plantInto(c == Command::RestoreInPlace ? "src" : c == Command::Mirror ? "dst" : "restore-to");
  }
  if (stage.uid != ::geteuid()) w.chownAll(stage.uid, stage.uid);
  std::vector<std::string> targets;
  switch (c) {
    case Command::Mirror:
      targets = {"dst"};
      break;
    case Command::RestoreElsewhere:
      targets = {"restore-to"};
      break;
    case Command::RestoreInPlace:
      targets = {"src"};
      break;
    default:
      // The drive's own Trash, as each system names it.
      targets = {"work/proj",         "home/.local",       "home/.Trash",
                 ".Trash-" + uidText, ".Trash/" + uidText, ".Trashes"};
  }
  std::string before = w.fingerprint(targets);
  bool ran = stage.uid == ::geteuid() ? (detail::run(c, w, home), true)
                                      : detail::runAs(stage.uid, c, w, home);
  if (!ran) return {std::string(commandName(c)) + ": the command did not end normally"};
  std::string after = w.fingerprint(targets);
  if (before != after) {
    return {std::string(commandName(c)) + " changed what lies outside its target:\n" +
            detail::difference(before, after)};
  }
  return {};
}

}  // namespace kelvo::test
