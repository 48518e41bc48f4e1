#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace kelvo::test {

// A child process that holds a folder open (its working directory), or a file, until the test
// ends.
class Holder {
 public:
  explicit Holder(const std::string& cwd, const std::string& file = "") {
    int ready[2];
    if (::pipe(ready) != 0 || ::pipe(hold_) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(hold_[1]);
      if (::chdir(cwd.c_str()) != 0) ::_exit(1);
      int fd = file.empty() ? -1 : ::open(file.c_str(), O_RDONLY);
      char c = fd >= 0 || file.empty() ? '1' : '0';
      (void)!::write(ready[1], &c, 1);
      (void)!::read(hold_[0], &c, 1);  // until the test closes its end
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(hold_[0]);
    char c = 0;
    ok_ = ::read(ready[0], &c, 1) == 1 && c == '1';
    ::close(ready[0]);
  }
  ~Holder() {
    ::close(hold_[1]);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  bool ok() const { return ok_; }

 private:
  pid_t pid_ = -1;
  int hold_[2] = {-1, -1};
  bool ok_ = false;
};

}  // namespace kelvo::test
