/*
 * Compares the destination's top folder with the source's, creates it, narrows its bits and
 * finally stamps it. finishTop belongs after the last change inside, since adding or removing
 * entries moves a folder's modification time.
 */
#include "backup/top_folder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "backup/internal.h"
#include "base/fs.h"
#include "base/path.h"

namespace kelvo::backup {

using base::Error;

TopFolder topOf(const struct stat& st) {
  return {static_cast<mode_t>(st.st_mode & 07777), st.st_uid, st.st_gid, base::mtimeOf(st)};
}

bool topDiffers(const Plan& plan) {
  const TopFolder &src = plan.SrcTop, &dst = plan.DstTop;
  if (dst.mode == 0) return true;
  // Set-id and sticky bits don't count here: 02755 against 0755 is no difference.
  bool bits = plan.KeepsModes && (dst.mode & 0777) != (src.mode & 0777);
  return bits ||
         !sameTime(plan, src.mtime.tv_sec, src.mtime.tv_nsec, dst.mtime.tv_sec, dst.mtime.tv_nsec);
}

Error makeTop(const std::string& dst) {
  if (Error e = base::mkdirAll(base::path::parent(dst), 0755)) return e;
  // A folder that already exists passes with its bits untouched; closeTop narrows those.
  if (::mkdir(dst.c_str(), 0700) != 0 && errno != EEXIST) {
    return base::errnoError(base::Op::MakeFolder, dst, errno);
  }
  return {};
}

void closeTop(int dstFd, const Plan& plan) {
  struct stat st {};
  if (!plan.KeepsModes || ::fstat(dstFd, &st) != 0) return;
  // Bits are only taken away, and the owner's rwx stays: 0775 with a source of 0550 becomes 0750.
  mode_t now = st.st_mode & 07777, closed = now & (plan.SrcTop.mode | 0700);
  if (closed != now) ::fchmod(dstFd, closed);
}

Error finishTop(int dstFd, const Plan& plan, bool owner) {
  const TopFolder& src = plan.SrcTop;
  struct stat st {};
  if (owner && ::fstat(dstFd, &st) == 0 && (st.st_uid != src.uid || st.st_gid != src.gid)) {
    (void)::fchown(dstFd, src.uid, src.gid);  // only root may give it away; others keep their own
  }
  // Unlike the change of owner, a failure here ends the call before the times are set.
  if (plan.KeepsModes && ::fchmod(dstFd, src.mode & 07777) != 0) {
    return base::errnoError(base::Op::SetMode, plan.Dst, errno);
  }
  const struct timespec times[2] = {src.mtime, src.mtime};
  if (::futimens(dstFd, times) != 0) return base::errnoError(base::Op::SetTimes, plan.Dst, errno);
  return {};
}

}  // namespace kelvo::backup
