// A drive that keeps no permission bits shows 0777 on everything: copied from it as they stand,
// a private key would come back writable by everyone. What comes from there gets ordinary bits.
#include "backup/internal.h"
#include "base/fs.h"

namespace kelvo::backup {

mode_t cappedMode(mode_t mode, mode_t umask) {
  mode_t perm = mode & 0777;
  mode_t most = S_ISDIR(mode) || (perm & 0111) ? 0755 : 0644;
  return (mode & S_IFMT) | (perm & most & ~umask);
}

void capModes(Plan& plan) {
  if (!plan.CapModes) return;
  const mode_t umask = base::currentUmask().value_or(022);
  for (Step& s : plan.Steps) s.mode = cappedMode(s.mode, umask);
  plan.SrcTop.mode = cappedMode(plan.SrcTop.mode | S_IFDIR, umask) & 07777;
}

}  // namespace kelvo::backup
