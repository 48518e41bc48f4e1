#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

namespace kelvo::test {

struct CliRun {
  int status = -1;         // the exit status, or 128 + the signal that ended it
  bool signalled = false;  // ended by a signal rather than by exiting
  std::string out, err;
};

struct CliOptions {
  std::vector<std::string> env;  // added to the environment
  std::string cwd;               // the working directory, when not empty
  // Called in the child before the command starts; false ends the child with status 125.
  std::function<bool()> inChild;
  // Called in the parent while the command runs, with its process id.
  std::function<void(pid_t)> meanwhile;
};

// Runs kelvo-cli with `args`, collecting stdout and stderr.
inline CliRun runCli(const std::vector<std::string>& args, const CliOptions& opts) {
  int outPipe[2], errPipe[2];
  if (::pipe(outPipe) != 0 || ::pipe(errPipe) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(outPipe[1], 1);
    ::dup2(errPipe[1], 2);
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    for (const std::string& e : opts.env) ::putenv(const_cast<char*>(e.c_str()));
    if (!opts.cwd.empty() && ::chdir(opts.cwd.c_str()) != 0) ::_exit(126);
    if (opts.inChild && !opts.inChild()) ::_exit(125);
    std::vector<char*> argv{const_cast<char*>(KELVO_CLI)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(KELVO_CLI, argv.data());
    ::_exit(127);
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  if (opts.meanwhile) opts.meanwhile(pid);
  CliRun r;
  auto drain = [](int fd, std::string& into) {
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) into.append(buf, static_cast<size_t>(n));
    ::close(fd);
  };
  drain(outPipe[0], r.out);
  drain(errPipe[0], r.err);
  int st = 0;
  ::waitpid(pid, &st, 0);
  r.signalled = WIFSIGNALED(st);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return r;
}

inline CliRun runCli(const std::vector<std::string>& args,
                     const std::vector<std::string>& env = {}) {
  CliOptions opts;
  opts.env = env;
  return runCli(args, opts);
}

}  // namespace kelvo::test
