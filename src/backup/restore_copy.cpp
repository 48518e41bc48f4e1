// Restoring one entry: copied with the mirror's own machinery into a hidden folder beside its
// target, then renamed into a free name there. Nothing half restored ever stands under a real
// name, and nothing that stands at the target is written over.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <functional>
#include <algorithm>
#include <map>
#include <unordered_map>

#include "backup/history.h"
#include "backup/internal.h"
#include "backup/restore.h"
#include "backup/restore_record.h"
#include "backup/restore_target.h"
#include "base/confined.h"
#include "base/format.h"
#include "base/fs.h"
#include "base/path.h"
#include "base/remove.h"
#include "base/volume.h"

namespace kelvo::backup {

using base::Error;

namespace {

constexpr size_t kNamedGone = 5;

// A step that makes `e` (at `rel` below the plan's folders) anew, reading from source root `root`.
std::optional<Step> stepFor(Plan& p, const VersionEntry& e, std::string_view rel, uint32_t root) {
  Step s;
  if (S_ISDIR(e.Mode)) {
    s.action = Action::MakeDir;
  } else if (S_ISLNK(e.Mode)) {
    s.action = Action::MakeLink;
  } else if (S_ISREG(e.Mode)) {
    s.action = Action::CopyNew;
  } else {
    return std::nullopt;  // pipes, devices and sockets are no part of a backup's copies
  }
  s.rel = p.keep(rel);
  s.mode = e.Mode;
  s.size = e.Size;
  s.mtimeSec = e.Modified;
  s.mtimeNsec = e.ModifiedNsec;
  s.srcRoot = root;
  if (!S_ISDIR(e.Mode)) ++p.FilesToAct;
  if (S_ISREG(e.Mode)) {
    p.BytesToCopy += e.Size;
    p.BytesToAllocate += e.Size;
  }
  return s;
}

// A plan of one step that copies the file or link `stored` of `fromDir` into `toDir` as `name`.
std::expected<Plan, Error> onePlan(const std::string& fromDir, const std::string& stored,
                                   const std::string& name, const struct stat& st,
                                   const std::string& toDir) {
  Plan p;
  p.Src = fromDir;
  p.Dst = toDir;
  std::optional<Step> s = stepFor(p, entryOf(name, st), name, 0);
  if (!s || S_ISDIR(st.st_mode)) {
    return std::unexpected(
        Error::make(ErrorKind::NotRegularFile, {base::path::join(fromDir, stored)}));
  }
  p.Steps.push_back(*s);
  if (stored != name) p.SrcNames.emplace_back().add(name, stored);
  return p;
}

// The parts of `path` after its first `n`.
std::string_view afterParts(std::string_view path, size_t n) {
  for (size_t at = 0; n > 0; --n) {
    at = path.find('/', at);
    if (at == std::string_view::npos) return {};
    path.remove_prefix(at + 1);
  }
  return path;
}

// A plan that puts the folder `rel` together as it stood after a run: every entry below it (as
// ListAsOf gives them, the folder itself first) copied from wherever its version lies.
Plan asOfPlan(const std::string& dst, const std::string& rel, const std::vector<AsOfEntry>& entries,
              const std::string& into) {
  Plan p;
  p.Dst = into;
  p.StepBits = true;
  std::map<std::string, uint32_t> roots;  // version -> source root
  auto rootOf = [&](const std::string& version) {
    auto [it, made] = roots.try_emplace(version, static_cast<uint32_t>(roots.size()));
    if (!made) return it->second;
    const std::string root = *versionRoot(dst, version);
    std::string folder = base::path::join(root, storedPathIn(root, rel).value_or(rel));
    if (it->second == 0) p.Src = folder;
    if (it->second > 0) p.MoreSrc.push_back(folder);
    p.SrcNames.emplace_back();
    return it->second;
  };
  rootOf(entries.front().Version);  // the folder itself is there
  const size_t cut = rel.size() + 1;
  const size_t parts = static_cast<size_t>(std::count(rel.begin(), rel.end(), '/')) + 1;
  for (size_t i = 1; i < entries.size(); ++i) {
    const AsOfEntry& e = entries[i];
    const uint32_t root = rootOf(e.Version);
    const std::string_view below = std::string_view(e.Entry.Rel).substr(cut);
    if (auto s = stepFor(p, e.Entry, below, root)) {
      p.Steps.push_back(*s);
      if (!e.Entry.Stored.empty()) p.SrcNames[root].addPath(below, afterParts(e.Entry.Stored, parts));
    }
  }
  return p;
}

// The entries below the folder `rel` of a version (at `from` on the drive), as asOfPlan takes
// them: the folder itself first.
std::expected<std::vector<AsOfEntry>, Error> entriesBelow(const std::string& from,
                                                          const std::string& rel,
                                                          const std::string& version,
                                                          const struct stat& st,
                                                          const base::CancelToken& cancel) {
  std::vector<AsOfEntry> out{{entryOf(rel, st), version}};
  Error err = walkVersion(from, false, cancel,
                          [&](const std::string& below, const std::string& stored,
                              const struct stat& entry) {
                            // Only the parts below the folder count: its own name is given.
                            std::string held = stored.empty() ? "" : rel + "/" + stored;
                            out.push_back({entryOf(rel + "/" + below, entry, held), version});
                          });
  if (err) return std::unexpected(err);
  return out;
}

Options copyOptions(const Options& o, int dstFd) {
  Options copy;
  copy.Progress = o.Progress;
  copy.Cancel = o.Cancel;
  copy.Threads = o.Threads;
  copy.HistoryAtTop = false;
  copy.TopOwner = false;
  copy.DstFd = dstFd;
  copy.CapModes = o.CapModes;
  return copy;
}

// Copies a folder into the entry `name` of the open folder `intoFd` (shown as `into`), where
// nothing stands: by `run` (which gets the new folder, open, and its path), then the folder's own
// bits and time `top`, which a run leaves to its caller.
MirrorResult copyFolder(int intoFd, const std::string& into, const std::string& name,
                        const VersionEntry& top,
                        const std::function<MirrorResult(int fd, const std::string& shown)>& run) {
  std::string shown = base::path::join(into, name);
  if (::mkdirat(intoFd, name.c_str(), 0700) != 0)
    return {{}, base::errnoError(base::Op::MakeFolder, shown, errno)};
  base::Fd fd(base::openDirBeneath(intoFd, name));
  if (!fd) return {{}, base::errnoError(base::Op::Open, shown, errno)};
  MirrorResult r = run(fd.get(), shown);
  const struct timespec t = {static_cast<time_t>(top.Modified), top.ModifiedNsec};
  const struct timespec times[2] = {t, t};
  ::fchmod(fd.get(), top.Mode & 07777);
  ::futimens(fd.get(), times);
  return r;
}

// A restored folder's own bits, capped as its contents' are.
VersionEntry cappedTop(VersionEntry top, const Options& o) {
  if (o.CapModes) top.Mode = cappedMode(top.Mode, base::currentUmask().value_or(022));
  return top;
}

// Puts the folder `rel` of the backup in `dst` together from `entries` (as asOfPlan takes them)
// as the entry `name` of the open folder `intoFd` (shown as `into`), where nothing stands.
MirrorResult copyEntries(const std::string& dst, const std::string& rel,
                         const std::vector<AsOfEntry>& entries, int intoFd,
                         const std::string& into, const std::string& name, const Options& o) {
  return copyFolder(intoFd, into, name, cappedTop(entries.front().Entry, o),
                    [&](int fd, const std::string& shown) {
                      Plan plan = asOfPlan(dst, rel, entries, shown);
                      plan.CapModes = o.CapModes;
                      capModes(plan);
                      return Apply(plan, copyOptions(o, fd));
                    });
}

// Copies `from` (with status `st`) to the entry `name` of the open folder `intoFd` (shown as
// `into`), where nothing stands.
MirrorResult copyInto(const std::string& from, const struct stat& st, int intoFd,
                      const std::string& into, const std::string& name, const Options& o) {
  if (!S_ISDIR(st.st_mode)) {
    auto plan = onePlan(base::path::parent(from), base::path::base(from), name, st, into);
    if (!plan) return {{}, plan.error()};
    plan->CapModes = o.CapModes;
    capModes(*plan);
    return Apply(*plan, copyOptions(o, intoFd));
  }
  return copyFolder(intoFd, into, name, cappedTop(entryOf(name, st), o),
                    [&](int fd, const std::string& shown) {
                      Options copy = copyOptions(o, fd);
                      copy.Src = from;
                      copy.Dst = shown;
                      return Mirror(copy);
                    });
}

// The extension a name keeps after a restored copy's mark: the compressed tarball's two parts
// (".tar.gz"), else the last one; none for a name that only begins with a dot (".bashrc").
std::string_view extensionOf(std::string_view name) {
  static constexpr std::string_view kTarballs[] = {".tar.gz", ".tar.xz", ".tar.bz2", ".tar.zst"};
  for (std::string_view ext : kTarballs) {
    if (name.size() > ext.size() && name.ends_with(ext))
      return name.substr(name.size() - ext.size());
  }
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot);
}

// The date a restored copy is named after, and how the caller marks such a copy.
struct Dated {
  std::string day;
  CopyMark mark;
};

// How many bytes of `s` fit in `max` without cutting a UTF-8 character in two.
size_t utf8Prefix(std::string_view s, size_t max) {
  if (s.size() <= max) return s.size();
  size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return n;
}

// NAME, the caller's mark of the date and the copy's number, then .EXT: the extension stays
// last, so that the copy still opens with the usual program; folders and names without one get
// none. A stem too long for the mark is shortened so that the name still fits the file system's
// limit.
std::string restoredName(const std::string& name, bool folder, const Dated& date, int n) {
  constexpr size_t kNameMax = 255;
  std::string_view ext = folder ? std::string_view() : extensionOf(name);
  std::string_view stem = std::string_view(name).substr(0, name.size() - ext.size());
  std::string mark = date.mark ? date.mark(date.day, n)
                     : n == 1  ? " " + date.day
                               : base::format(" %s %d", date.day.c_str(), n);
  if (mark.size() + ext.size() >= kNameMax) ext = {};  // an "extension" that long is no type
  size_t room = kNameMax - mark.size() - ext.size();
  stem = stem.substr(0, utf8Prefix(stem, room));
  return std::string(stem) + mark + std::string(ext);
}

// Moves the restored entry out of the hidden folder under the first free name of "NAME" and
// restoredName's. A folder without write permission for its owner is given it for the move (it
// changes what ".." in it names) and its own bits back.
std::expected<std::string, Error> placeRestored(int tmpFd, const std::string& name, int targetFd,
                                                const std::string& targetDir, const Dated& date) {
  struct stat st {};
  if (::fstatat(tmpFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return std::unexpected(
        base::errnoError(base::Op::Stat, base::path::join(targetDir, name), errno));
  }
  const bool folder = S_ISDIR(st.st_mode), locked = folder && !(st.st_mode & S_IWUSR);
  if (locked) ::fchmodat(tmpFd, name.c_str(), (st.st_mode & 07777) | S_IWUSR, 0);
  for (int n = 0; n < 1000; ++n) {
    std::string candidate = n == 0 ? name : restoredName(name, folder, date, n);
    std::string shown = base::path::join(targetDir, candidate);
    Error err = base::renameNoReplace(tmpFd, name, targetFd, candidate, shown);
    if (!err) {
      if (locked) ::fchmodat(targetFd, candidate.c_str(), st.st_mode & 07777, 0);
      return shown;
    }
    if (err.code() != EEXIST && err.code() != ENOTEMPTY) return std::unexpected(err);
  }
  return std::unexpected(Error::make(ErrorKind::NoFreeName, {base::path::join(targetDir, name)}));
}

// What a restore of the backup's entry `rel` gives back from the record: its entries, each from
// the record of the version it comes from.
struct Recorded {
  std::string rel;
  std::vector<EntryRecord> entries;
};

// Restores the entry `name` into the open folder `target.fd`: copied by `copy` into a hidden
// folder there, given what the record holds of it, then moved out under a free name, dated
// `date` where it needs one.
RestoreResult restoreInto(const std::string& name, const Dated& date, const Target& target,
                          const Recorded& recorded,
                          const std::function<MirrorResult(int tmpFd, const std::string&)>& copy) {
  const std::string tmp = base::tempName(), tmpShown = base::path::join(target.shown, tmp);
  const int into = target.fd.get();
  if (::mkdirat(into, tmp.c_str(), 0700) != 0) {
    return {{}, {}, base::errnoError(base::Op::MakeFolder, tmpShown, errno)};
  }
  base::Fd tmpFd(base::openDirBeneath(into, tmp));
  if (!tmpFd) return {{}, {}, base::errnoError(base::Op::Open, tmpShown, errno)};
  MirrorResult copied = copy(tmpFd.get(), tmpShown);
  RestoreResult out{"", copied.stats, copied.err};
  if (!out.err && copied.stats.Failed > 0) out.err = copied.stats.Errors.front();
  if (!out.err) {
    RecordApplied applied = applyRecord(tmpFd.get(), name, recorded.rel, recorded.entries);
    out.Recorded = applied.top;
    if (applied.attributesRefused > 0) {
      out.stats.Notes.push_back(
          Error::make(ErrorKind::AttributesRefused, {std::to_string(applied.attributesRefused)}));
    }
  }
  if (!out.err) {
    auto placed = placeRestored(tmpFd.get(), name, into, target.shown, date);
    if (placed)
      out.RestoredTo = *placed;
    else
      out.err = placed.error();
  }
  tmpFd.reset();
  // A copy that was not placed is removed below: none of it counts as restored.
  if (out.RestoredTo.empty()) {
    out.stats.Copied = out.stats.Links = out.stats.Bytes = 0;
  }
  base::RemoveGuard unlock{};
  struct stat top {};
  if (::fstat(into, &top) == 0) unlock = {top.st_dev, {}, true};
  base::removeAllAt(into, tmp, tmpShown, &unlock);
  return out;
}

// The date a restored copy is named after: its run's, or today's for the current backup.
std::string dateOf(const std::string& run) {
  std::optional<std::time_t> when = runTime(run);
  return base::localTime(when ? *when : std::time(nullptr), "%Y-%m-%d");
}

// The entry `rel` of the version `version`, dated `date` where it needs a name of its own.
RestoreResult restoreFrom(const RestoreRequest& req, const std::string& rel,
                          const std::string& version, const Dated& date, const Options& o,
                          std::optional<Recorded> recorded = std::nullopt) {
  auto root = versionRoot(req.Dst, version);
  if (!root) return {{}, {}, root.error()};
  std::optional<std::string> stored = storedPathIn(*root, rel);
  const std::string from = base::path::join(*root, stored.value_or(rel));
  struct stat st {};
  // What lies beyond a link of the backup is no part of it.
  if (!stored || !linkOnTheWay(*root, base::path::relParent(*stored)).empty() ||
      ::lstat(from.c_str(), &st) != 0) {
    return {{}, {}, Error::make(ErrorKind::AbsentFromBackup, {rel})};
  }
  auto target = targetFolder(req, rel);
  if (!target) return {{}, {}, target.error()};
  // From here on everything is written beneath the target folder as it was opened.
  std::string name = base::path::base(rel);
  if (!recorded) {
    recorded = Recorded{rel, recordUnder(req.Dst, version, rel).value_or(std::vector<EntryRecord>{})};
  }
  RestoreResult out =
      restoreInto(name, date, *target, *recorded, [&](int tmpFd, const std::string& tmpShown) {
        // A drive that holds names under others gives each entry back under its own.
        if (!S_ISDIR(st.st_mode) || !namesApartAt(*root)) {
          return copyInto(from, st, tmpFd, tmpShown, name, o);
        }
        auto entries = entriesBelow(from, rel, version, st, o.Cancel);
        if (!entries) return MirrorResult{{}, entries.error()};
        return copyEntries(req.Dst, rel, *entries, tmpFd, tmpShown, name, o);
      });
  return out;
}

// A restore as of a date is exact or refused: the entries whose version went with a deleted run,
// named.
Error goneError(const std::vector<AsOfEntry>& entries) {
  std::vector<std::string> gone;
  for (const AsOfEntry& e : entries) {
    if (e.Gone) gone.push_back(e.Entry.Rel);
  }
  if (gone.empty()) return {};
  std::vector<std::string> fields = {std::to_string(gone.size())};
  for (size_t i = 0; i < gone.size() && i < kNamedGone; ++i) fields.push_back(gone[i]);
  return Error::make(
      gone.size() > kNamedGone ? ErrorKind::GoneWithHistoryMore : ErrorKind::GoneWithHistory,
      std::move(fields));
}

// The record's entry of each entry as it stood after the run `run`: the first run after it that
// changed the entry recorded how it was before (kept, or changed in place); one that none changed
// is as the current record has it.
Recorded recordedAsOf(const std::string& dst, const std::string& run, const std::string& rel,
                      const std::vector<AsOfEntry>& entries) {
  std::optional<std::vector<std::string>> versions = recordsAfter(dst, run);
  if (!versions) return {rel, {}};
  std::vector<std::unordered_map<std::string, EntryRecord>> layers;
  for (const std::string& v : *versions) {
    auto entries = recordUnder(dst, v, rel);
    if (!entries) return {rel, {}};
    auto& layer = layers.emplace_back();
    for (EntryRecord& r : *entries) {
      std::string key = r.rel;
      layer.emplace(std::move(key), std::move(r));
    }
  }
  Recorded out{rel, {}};
  for (const AsOfEntry& e : entries) {
    for (const auto& layer : layers) {
      if (auto found = layer.find(e.Entry.Rel); found != layer.end()) {
        out.entries.push_back(found->second);
        break;
      }
    }
  }
  return out;
}

// A folder as it stood after the run `run`, every entry at the version it had then.
RestoreResult restoreAsOf(const RestoreRequest& req, const std::string& rel, const Options& o) {
  auto entries = ListAsOf(req.Dst, req.AsOf, rel, o.Cancel);
  if (!entries) return {{}, {}, entries.error()};
  if (Error e = goneError(*entries)) return {{}, {}, e};
  if (entries->empty() || entries->front().Entry.Rel != rel) {
    return {{}, {}, Error::make(ErrorKind::AbsentThen, {rel})};
  }
  const AsOfEntry& top = entries->front();
  if (!S_ISDIR(top.Entry.Mode)) {
    return restoreFrom(req, rel, top.Version, {dateOf(req.AsOf), req.Mark}, o,
                       recordedAsOf(req.Dst, req.AsOf, rel, *entries));
  }
  auto target = targetFolder(req, rel);
  if (!target) return {{}, {}, target.error()};
  std::string name = base::path::base(rel);
  RestoreResult out = restoreInto(
      name, {dateOf(req.AsOf), req.Mark}, *target, recordedAsOf(req.Dst, req.AsOf, rel, *entries),
      [&](int tmpFd, const std::string& tmpShown) {
        return copyEntries(req.Dst, rel, *entries, tmpFd, tmpShown, name, o);
      });
  return out;
}

// Whether the drive that holds the backup keeps permission bits; what it shows otherwise says
// nothing of the files it holds.
bool backupKeepsModes(const std::string& dst) {
  base::Fd fd(::open(dst.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return true;  // the restore itself says why it cannot read it
  return base::keepsPermissions(fd.get());
}

}  // namespace

RestoreResult Restore(const RestoreRequest& req, const Options& given) {
  auto rel = checkedRel(req.Rel);
  if (!rel) return {{}, {}, rel.error()};
  Options o = given;
  o.CapModes = !backupKeepsModes(req.Dst);
  RestoreResult out = !req.AsOf.empty()
                          ? restoreAsOf(req, *rel, o)
                          : restoreFrom(req, *rel, req.Version, {dateOf(req.Version), req.Mark}, o);
  if (o.CapModes && !out.err && !out.Recorded)
    out.stats.Notes.push_back(Error::make(ErrorKind::ModesCapped));
  return out;
}

}  // namespace kelvo::backup
