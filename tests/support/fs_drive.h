#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "support/command.h"
#include "support/tempdir.h"

namespace kelvo::test {

// A drive of one of the file systems people carry, made for a test and taken away after it: an
// image on a loop device, mounted by the kernel or through FUSE, or a folder of this machine
// shared by an SSH server of the test's own and mounted with sshfs. `skipReason` says why there
// is none (not root, a tool or a kernel driver missing): the test skips with it.
class FsDrive {
 public:
  enum class Kind { Ext4, Xfs, Btrfs, Exfat, Ntfs, Fat32, Sshfs };
  static constexpr uid_t kRoot = 0;

  // With `owner`, the drive is that user's: its top folder, every entry of a drive that has no
  // owners, and the account an SSH share logs in as.
  explicit FsDrive(Kind kind, uid_t owner = kRoot) : kind_(kind), owner_(owner) {
    mount_ = dir_.dir("mnt");
    fuse_ = kind == Kind::Ntfs || kind == Kind::Fat32 || kind == Kind::Sshfs ||
            (kind == Kind::Exfat && !kernelHas("exfat"));
    if (::geteuid() != 0) {
      skipReason = "making a drive needs root";
    } else if (fuse_ && ::access("/dev/fuse", R_OK | W_OK) != 0) {
      skipReason = "no /dev/fuse here";
    } else if (kind == Kind::Sshfs) {
      shareOverSsh();
    } else {
      makeImage();
    }
    if (mounted_ && owner_ != kRoot) {
      ::chmod(dir_.path().c_str(), 0755);  // the way to the mount point, open to them
      ::chown(mount_.c_str(), owner_, owner_);
    }
  }
  ~FsDrive() {
    if (mounted_) {
      std::string how = fuse_ ? "fusermount -u " : "umount ";
      // A FUSE daemon may still be answering the last calls: try again for a moment.
      bool gone = false;
      for (int i = 0; i < 50 && !(gone = runCommand(how + shellQuoted(mount_)).ok); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      // Never leave it mounted where the temporary folder's removal would go into it.
      if (!gone) runCommand("umount -l " + shellQuoted(mount_));
    }
    if (!device_.empty()) runCommand("losetup -d " + device_);
    if (sshd_ > 0) {
      ::kill(sshd_, SIGTERM);
      ::waitpid(sshd_, nullptr, 0);
    }
  }
  FsDrive(const FsDrive&) = delete;
  FsDrive& operator=(const FsDrive&) = delete;

  const std::string& path() const { return mount_; }
  std::string operator/(const std::string& rel) const { return mount_ + "/" + rel; }

  std::string skipReason;

 private:
  static bool kernelHas(const std::string& fs) {
    auto listed = [&] {
      std::ifstream in("/proc/filesystems");
      std::string line;
      while (std::getline(in, line)) {
        if (line.size() > fs.size() && line.compare(line.size() - fs.size(), fs.size(), fs) == 0 &&
            (line[line.size() - fs.size() - 1] == '\t')) {
          return true;
        }
      }
      return false;
    };
    return listed() || (runCommand("modprobe -q " + fs).ok && listed());
  }

  // Empty when `tool` is on the PATH, else the reason.
  static std::string lacking(const std::string& tool, const std::string& package) {
    if (runCommand("command -v " + tool).ok) return "";
    return tool + " is not installed (Debian package " + package + ")";
  }

  void fail(const std::string& reason) {
    if (skipReason.empty()) skipReason = reason;
  }

  void makeImage() {
    struct Recipe {
      const char* kernelFs;  // "" when it goes through FUSE
      const char* mkfs;
      const char* package;
      int sizeMiB;
    };
    // xfs takes no less than 300 MiB; btrfs fits 64 MiB only with data and metadata mixed.
    static const Recipe recipes[] = {
        {"ext4", "mkfs.ext4 -q -F", "e2fsprogs", 64},
        {"xfs", "mkfs.xfs -q -f", "xfsprogs", 300},
        {"btrfs", "mkfs.btrfs -q -f --mixed", "btrfs-progs", 64},
        {"exfat", "mkfs.exfat", "exfatprogs", 64},
        {"", "mkfs.ntfs -q -F -f", "ntfs-3g", 64},
        {"", "mkfs.vfat -F 32", "dosfstools", 64},
    };
    const Recipe& r = recipes[static_cast<int>(kind_)];
    std::string mkfs = r.mkfs;
    fail(lacking(mkfs.substr(0, mkfs.find(' ')), r.package));
    std::string mountCmd;
    if (kind_ == Kind::Exfat && fuse_) {
      fail(lacking("mount.exfat-fuse", "exfat-fuse"));
      mountCmd = "mount.exfat-fuse" + fuseOptions("");
    } else if (kind_ == Kind::Ntfs) {
      mountCmd = "ntfs-3g" + fuseOptions("");
    } else if (kind_ == Kind::Fat32) {
      // This kernel has no vfat driver; fusefat writes only when asked to.
      fail(lacking("fusefat", "fusefat"));
      mountCmd = "fusefat" + fuseOptions("rw+");
    } else if (!kernelHas(r.kernelFs)) {
      fail(std::string("this kernel has no ") + r.kernelFs + " driver");
    } else {
      mountCmd = std::string("mount -t ") + r.kernelFs;
    }
    if (!skipReason.empty()) return;
    std::string image = dir_ / "drive.img";
    fail(failureOf("truncate -s " + std::to_string(r.sizeMiB) + "M " + shellQuoted(image)));
    if (skipReason.empty()) fail(failureOf(mkfs + " " + shellQuoted(image)));
    if (!skipReason.empty()) return;
    CommandOutcome loop = runCommand("losetup -f --show " + shellQuoted(image));
    if (!loop.ok || loop.output.rfind("/dev/", 0) != 0) {
      fail("no loop device: " + loop.output);
      return;
    }
    device_ = loop.output;
    fail(failureOf(mountCmd + " " + device_ + " " + shellQuoted(mount_) + " >/dev/null"));
    mounted_ = skipReason.empty();
  }

  // " -o …" for a FUSE driver of a drive without owners: `first`, and the drive's owner.
  std::string fuseOptions(const std::string& first) const {
    std::string o = first;
    if (owner_ != kRoot) {
      std::string id = std::to_string(owner_);
      o += std::string(o.empty() ? "" : ",") + "allow_other,uid=" + id + ",gid=" + id;
    }
    return o.empty() ? "" : " -o " + o;
  }

  // A free TCP port of this machine's loopback address; 0 when none is found.
  static int freePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
      port = ntohs(a.sin_port);
    }
    ::close(fd);
    return port;
  }

  static bool answers(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
  }

  // A server of its own, on a port of its own, with a host key and a user key made for it here:
  // it touches nothing of the machine's SSH set-up (but the folder its privilege separation
  // needs, as its package would make it).
  void shareOverSsh() {
    const std::string sshd = "/usr/sbin/sshd";
    if (::access(sshd.c_str(), X_OK) != 0) fail("sshd is not installed (openssh-server)");
    fail(lacking("sshfs", "sshfs"));
    fail(lacking("ssh-keygen", "openssh-client"));
    if (!skipReason.empty()) return;
    const passwd* user = ::getpwuid(owner_);
    if (!user) fail("no account of uid " + std::to_string(owner_));
    if (!skipReason.empty()) return;
    const std::string login = user->pw_name;
    // The server reads the user's keys as that user.
    ::chmod(dir_.path().c_str(), 0755);
    std::string keys = dir_.dir("ssh");
    std::string exported = dir_.dir("exported");
    ::chown(exported.c_str(), owner_, owner_);
    for (const char* key : {"host", "user"}) {
      fail(failureOf("ssh-keygen -q -t ed25519 -N '' -f " + shellQuoted(keys + "/" + key)));
    }
    fail(failureOf("cp " + shellQuoted(keys + "/user.pub") + " " +
                   shellQuoted(keys + "/authorized_keys")));
    fail(failureOf("mkdir -p -m 755 /run/sshd"));
    int port = freePort();
    if (port == 0) fail("no free port on the loopback address");
    if (!skipReason.empty()) return;
    std::string config = keys + "/sshd_config";
    std::ofstream(config) << "ListenAddress 127.0.0.1\nPort " << port << "\nHostKey " << keys
                          << "/host\nAuthorizedKeysFile " << keys << "/authorized_keys\n"
                          << "PasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                          << "PermitRootLogin prohibit-password\nUsePAM no\n"
                          // The keys lie under /tmp, which everyone may write to.
                          << "StrictModes no\n"
                          << "Subsystem sftp internal-sftp\n";
    std::string log = keys + "/sshd.log";
    sshd_ = ::fork();
    if (sshd_ == 0) {
      ::execl(sshd.c_str(), sshd.c_str(), "-D", "-f", config.c_str(), "-E", log.c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    for (int i = 0; i < 100 && !answers(port); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!answers(port)) {
      fail("the SSH server did not start: " + readFile(log));
      return;
    }
    fail(failureOf("sshfs -F /dev/null " + shellQuoted(login + "@localhost:" + exported) + " " +
                   shellQuoted(mount_) + " -o port=" + std::to_string(port) +
                   ",IdentityFile=" + keys + "/user,StrictHostKeyChecking=no," +
                   "UserKnownHostsFile=/dev/null,BatchMode=yes,ConnectTimeout=10," +
                   // Each run sees what the server holds, as a run a day after the last one
                   // would: nothing of the last run kept in a cache.
                   "dir_cache=no,attr_timeout=0,entry_timeout=0,negative_timeout=0" +
                   (owner_ == kRoot ? "" : ",allow_other")));
    mounted_ = skipReason.empty();
  }

  Kind kind_;
  uid_t owner_;
  TempDir dir_;
  std::string mount_;
  std::string device_;
  pid_t sshd_ = -1;
  bool fuse_ = false;
  bool mounted_ = false;
};

inline const char* kindName(FsDrive::Kind k) {
  static const char* names[] = {"Ext4", "Xfs", "Btrfs", "Exfat", "Ntfs", "Fat32", "Sshfs"};
  return names[static_cast<int>(k)];
}

}  // namespace kelvo::test
