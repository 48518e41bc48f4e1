// The property that no command writes or removes outside what it was given, on worlds grown from
// the fuzzer's input: its first bytes are the seed, the next one picks the command. As root each
// world lies on a tmpfs of its own, with bind mounts planted in it; otherwise in a plain folder.
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "support/outside_commands.h"

using namespace kelvo;

namespace {

void clear(const std::string& dir) {
  std::string cmd = "rm -rf --one-file-system '" + dir + "'";
  (void)!std::system(cmd.c_str());
}

// The folder the worlds grow in, gone again when the fuzzer ends.
struct Scratch {
  std::string dir;
  Scratch() {
    char tmpl[] = "/tmp/kelvo-fuzz-XXXXXX";
    dir = ::mkdtemp(tmpl) ? tmpl : "";
  }
  ~Scratch() {
    if (!dir.empty()) clear(dir);
  }
};

const std::string& scratch() {
  static Scratch s;
  return s.dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint64_t seed = 0;
  std::memcpy(&seed, data, std::min(size, sizeof seed));
  auto command = static_cast<test::Command>(size > 8 ? data[8] % test::kCommands : 0);
  test::Stage stage;
  stage.world = scratch() + "/world";
  std::string home = scratch() + "/home2";
  ::mkdir(stage.world.c_str(), 0755);
  ::mkdir(home.c_str(), 0755);
  bool mounted = ::geteuid() == 0 &&
                 ::mount("tmpfs", stage.world.c_str(), "tmpfs", 0, "size=16m") == 0 &&
                 ::mount("tmpfs", home.c_str(), "tmpfs", 0, "size=16m") == 0;
  if (mounted) stage.otherHome = home;
  test::Outcome out = test::checkCommand(stage, seed, command, mounted);
  if (mounted) {
    ::umount2(stage.world.c_str(), MNT_DETACH);
    ::umount2(home.c_str(), MNT_DETACH);
  }
  clear(stage.world);
  clear(home);
  if (!out.broken.empty()) {
    std::fprintf(stderr, "%s\n", out.broken.c_str());
    fuzz::broken("nothing outside the target changes");
  }
  return 0;
}
