// What keeps a run from ever reaching into the source: the checks on the two folders, and the
// identity of every source folder against the folders of the destination.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "backup/internal.h"
#include "backup/planner.h"
#include "base/fd.h"
#include "base/volume.h"

namespace kelvo::backup {

using base::Error;

namespace {

bool idLess(const base::DirId& a, const base::DirId& b) {
  return a.dev != b.dev ? a.dev < b.dev : a.ino < b.ino;
}

const Plan::Folder* findFolder(const Plan& plan, const base::DirId& id) {
  auto it = std::lower_bound(
      plan.SourceFolders.begin(), plan.SourceFolders.end(), id,
      [](const Plan::Folder& f, const base::DirId& want) { return idLess(f.id, want); });
  return it != plan.SourceFolders.end() && it->id == id ? &*it : nullptr;
}

bool isSourceFolderId(const Plan& plan, int srcRootFd, const base::DirId& id) {
  const Plan::Folder* f = findFolder(plan, id);
  if (!f) return false;
  struct stat now {};
  int rc = f->rel.empty()
               ? ::fstat(srcRootFd, &now)
               : ::fstatat(srcRootFd, std::string(f->rel).c_str(), &now, AT_SYMLINK_NOFOLLOW);
  if (rc != 0) return errno != ENOENT && errno != ENOTDIR;  // unsure: take it for one
  return base::DirId::of(now) == id;
}

bool under(std::string_view rel, std::string_view dir) {
  return rel.size() > dir.size() && rel.starts_with(dir) && rel[dir.size()] == '/';
}

// Steps that would write into or remove a source folder reached through the destination.
void takeOutSourceFolders(Plan& plan, int srcRootFd, dev_t dstDev) {
  auto reaches = [&](const Step& s) {
    bool folder = s.found == (S_IFDIR >> 12);
    return folder && isSourceFolderId(plan, srcRootFd, {dstDev, static_cast<ino_t>(s.foundIno)});
  };
  // In place: a copy of every step would double the peak of a plan of a million entries.
  size_t kept = 0;
  std::string_view cut;  // a refused folder, whose steps below are dropped
  for (size_t i = 0; i < plan.Steps.size(); ++i) {
    Step& s = plan.Steps[i];
    if (!cut.empty() && under(s.rel, cut)) continue;
    cut = {};
    bool touches = s.action == Action::KeepDir || s.action == Action::Remove || s.replacesFolder;
    if (touches && reaches(s)) {
      if (s.action == Action::Remove) continue;  // spared, as a source folder always is
      if (s.action == Action::KeepDir) cut = s.rel;
      s.action = Action::Refuse;
      s.replacesFolder = false;
      s.reason = static_cast<uint32_t>(plan.Reasons.size());
      plan.Reasons.push_back(
          base::Error::make(ErrorKind::InsideSourceAt, {base::path::below(plan.Dst, s.rel)}));
    }
    if (kept != i) plan.Steps[kept] = s;
    ++kept;
  }
  plan.Steps.resize(kept);
}

void countWork(Plan& plan) {
  for (size_t i = 0; i < plan.Steps.size(); ++i) {
    const Step& s = plan.Steps[i];
    switch (s.action) {
      case Action::CopyNew:
      case Action::MakeLink:
        ++plan.New;
        break;
      case Action::Replace:
        ++plan.Changed;
        break;
      case Action::Leave:
        ++plan.Unchanged;
        break;
      default:
        break;
    }
    if (s.action == Action::Remove || s.replacesFolder) {
      plan.Removals.push_back(i);
      plan.RemoveBytes += s.removedBytes;
    }
    bool acts = s.action == Action::CopyNew || s.action == Action::Replace ||
                s.action == Action::FixMode || s.action == Action::MakeLink ||
                s.action == Action::Remove;
    if (acts) ++plan.FilesToAct;
    bool copies = (s.action == Action::CopyNew || s.action == Action::Replace) && S_ISREG(s.mode);
    if (copies) plan.BytesToCopy += s.size;
  }
}

}  // namespace

bool isSourceFolder(const Plan& plan, int srcRootFd, const struct stat& st) {
  return isSourceFolderId(plan, srcRootFd, base::DirId::of(st));
}

Error finishPlan(Plan& plan) {
  std::sort(plan.SourceFolders.begin(), plan.SourceFolders.end(),
            [](const Plan::Folder& a, const Plan::Folder& b) { return idLess(a.id, b.id); });
  base::Fd srcFd(::open(plan.Src.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!srcFd) return base::errnoError(base::Op::Open, plan.Src, errno);
  struct stat src {};
  Error err;
  // The destination as the planner read it: nothing of it when it is still to be made.
  const base::DirId dst = plan.DstId;
  if (dst != base::DirId{}) {
    ::fstat(srcFd.get(), &src);
    if (isSourceFolderId(plan, srcFd.get(), dst)) {
      err = Error::make(dst == base::DirId::of(src) ? ErrorKind::SameFolders
                                                    : ErrorKind::InsideSource);
    } else {
      takeOutSourceFolders(plan, srcFd.get(), dst.dev);
    }
  }
  if (!err) countWork(plan);
  return err;
}

void learnVolume(Plan& plan, int fd) {
  plan.ExactTimes = base::keepsExactTimes(fd);
  plan.KeepsModes = base::keepsPermissions(fd);
  plan.FoldsCase = base::foldsCase(fd);
  plan.ForbiddenInNames = base::forbiddenInNames(fd);
  plan.Utf8Names = base::namesMustBeUtf8(fd);
}

void learnVolumeAt(Plan& plan, const std::string& dir) {
  for (std::string at = dir;; at = base::path::parent(at)) {
    base::Fd fd(::open(at.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd) {
      learnVolume(plan, fd.get());
      return;
    }
    if (at == "/" || at == ".") return;
  }
}

}  // namespace kelvo::backup
