// The property that no command ever writes or removes outside what it was given, on random
// worlds: for a fixed set of seeds, every command, as the current user and (where the test runs
// as root) again as an ordinary user.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>

#include "support/outside_commands.h"
#include "support/tempdir.h"

namespace kelvo::test {
namespace {

// KELVO_PROPERTY_SEEDS runs more of them, for a longer look.
uint64_t seeds() {
  const char* n = std::getenv("KELVO_PROPERTY_SEEDS");
  return n && *n ? std::strtoull(n, nullptr, 10) : 30;
}
constexpr uid_t kNobody = 65534;

// A fresh stage for one case: tmpfs mounts as root (so that bind mounts can be planted and the
// Trash can lie on a file system of its own), plain folders otherwise.
class FreshStage {
 public:
  explicit FreshStage(uid_t uid) {
    ::chmod(base_.path().c_str(), 0755);
    stage.uid = uid;
    stage.world = base_.dir("world");
    std::string home = base_.dir("home2");
    if (::geteuid() == 0) {
      mounted_ = ::mount("tmpfs", stage.world.c_str(), "tmpfs", 0, "size=16m,mode=0755") == 0 &&
                 ::mount("tmpfs", home.c_str(), "tmpfs", 0, "size=16m,mode=0755") == 0;
      if (mounted_) stage.otherHome = home;
      if (uid != ::geteuid()) {
        ::chown(stage.world.c_str(), uid, uid);
        ::chown(home.c_str(), uid, uid);
      }
    } else if (onAnotherDevice(shm_.path(), stage.world)) {
      stage.otherHome = shm_.path();
    }
  }
  ~FreshStage() {
    ::umount2(stage.world.c_str(), MNT_DETACH);
    ::umount2((base_ / "home2").c_str(), MNT_DETACH);
  }
  Stage stage;

 private:
  static bool onAnotherDevice(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    return !a.empty() && ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 &&
           sa.st_dev != sb.st_dev;
  }
  TempDir base_;
  TempDir shm_{"/dev/shm"};
  bool mounted_ = false;
};

std::vector<uid_t> users() {
  if (::geteuid() == 0) return {0, kNobody};
  return {::geteuid()};
}

// macOS has no bind mounts: its layer tells drives apart by device, which a bind mount of the
// same drive shares on the Linux machine where that layer is also tested.
#ifdef KELVO_PLATFORM_DARWIN
constexpr bool kBindMounts = false;
#else
constexpr bool kBindMounts = true;
#endif

class OutsideUntouchedTest : public ::testing::TestWithParam<Command> {};

TEST_P(OutsideUntouchedTest, NothingOutsideTheTargetChanges) {
  for (uint64_t seed = 1; seed <= seeds(); ++seed) {
    for (uid_t uid : users()) {
      FreshStage fresh(uid);
      Outcome out = checkCommand(fresh.stage, seed, GetParam(), kBindMounts);
      ASSERT_TRUE(out.broken.empty()) << "seed " << seed << ", uid " << uid << ": " << out.broken;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Commands, OutsideUntouchedTest,
                         ::testing::Values(Command::Mirror, Command::RestoreElsewhere,
                                           Command::RestoreInPlace, Command::TrashThenPurge,
                                           Command::TrashThenUndo),
                         [](const auto& info) {
                           std::string name = commandName(info.param);
                           std::erase(name, ' ');
                           return name;
                         });

}  // namespace
}  // namespace kelvo::test
