// The kernel's mount table through libmount, which knows its escapes and its optional fields.
#include <libmount/libmount.h>

#include <memory>

#include "base/mount_table.h"

namespace kelvo::base {

namespace {

// libmount gives a null pointer for a field the entry lacks, and a std::string must not be built
// from null, so an absent field becomes "".
std::string text(const char* s) {
  return s ? s : "";
}

Mount mountOf(libmnt_fs* fs) {
  Mount m;
  m.target = text(mnt_fs_get_target(fs));
  m.root = text(mnt_fs_get_root(fs));
  m.type = text(mnt_fs_get_fstype(fs));
  m.source = text(mnt_fs_get_source(fs));
  char* subvol = nullptr;
  size_t len = 0;
  // The option's value points into the entry's option string and is not terminated there, so only
  // its length tells where it ends.
  if (m.type == "btrfs" && mnt_fs_get_option(fs, "subvol", &subvol, &len) == 0 && subvol) {
    m.subvol.assign(subvol, len);
  }
  m.devno = static_cast<uint64_t>(mnt_fs_get_devno(fs));
  m.pseudo = mnt_fs_is_pseudofs(fs) != 0;
  m.network = mnt_fs_is_netfs(fs) != 0;
  return m;
}

}  // namespace

std::vector<Mount> readMountTable(const std::string& table) {
  std::unique_ptr<libmnt_table, void (*)(libmnt_table*)> parsed(mnt_new_table(), mnt_unref_table);
  // A table that cannot be read or parsed gives the same empty list as one without entries.
  if (!parsed || mnt_table_parse_file(parsed.get(), table.c_str()) != 0) return {};
  std::unique_ptr<libmnt_iter, void (*)(libmnt_iter*)> it(mnt_new_iter(MNT_ITER_FORWARD),
                                                          mnt_free_iter);
  std::vector<Mount> out;
  // The table owns each entry; mountOf copies the strings out, so the result outlives the table.
  libmnt_fs* fs = nullptr;
  while (it && mnt_table_next_fs(parsed.get(), it.get(), &fs) == 0) out.push_back(mountOf(fs));
  return out;
}

}  // namespace kelvo::base
