// Runs a tool's own cleaner: fork and exec, no shell, the output read line by line, stopped on a
// deadline or on cancel.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "base/fd.h"
#include "base/path.h"
#include "caches/internal.h"

extern char** environ;

namespace kelvo::caches {

namespace {

using Clock = std::chrono::steady_clock;

// How long a tool has between SIGTERM and SIGKILL.
constexpr auto kGrace = std::chrono::seconds(2);
// Longer lines are cut: a tool writing without line breaks must not grow the buffer without end.
constexpr size_t kMaxLine = 4096;

std::string_view nameOf(std::string_view assignment) {
  return assignment.substr(0, assignment.find('='));
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

// In the child, between fork and exec: only async-signal-safe calls. Writes errno to `report`
// when the tool cannot be started.
[[noreturn]] void startChild(const char* exe, char* const* argv, char* const* envp, int out,
                             int report) {
  ::setpgid(0, 0);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig : {SIGINT, SIGTERM, SIGPIPE, SIGCHLD, SIGHUP}) ::sigaction(sig, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  int in = ::open("/dev/null", O_RDONLY);
  if (in < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0 ||
      ::chdir("/") != 0) {
    int e = errno;
    (void)!::write(report, &e, sizeof e);
    ::_exit(127);
  }
  ::execve(exe, argv, envp);
  int e = errno;
  (void)!::write(report, &e, sizeof e);
  ::_exit(127);
}

// A pipe whose ends a tool started by another thread does not inherit.
int cloexecPipe(int fds[2]) {
#ifdef __APPLE__
  if (::pipe(fds) != 0) return -1;
  ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
  return 0;
#else
  return ::pipe2(fds, O_CLOEXEC);
#endif
}

// Splits what the tool writes into lines for `onLine`.
class LineReader {
 public:
  explicit LineReader(const std::function<void(const std::string&)>& onLine) : onLine_(onLine) {}
  void feed(const char* data, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      if (data[i] == '\n') {
        flush();
      } else if (data[i] != '\r' && line_.size() < kMaxLine) {
        line_ += data[i];
      }
    }
  }
  void flush() {
    if (onLine_) onLine_(line_);
    line_.clear();
  }
  void finish() {
    if (!line_.empty()) flush();
  }

 private:
  const std::function<void(const std::string&)>& onLine_;
  std::string line_;
};

enum class Read { Data, Again, End };

// Reads what is there.
Read readSome(int fd, LineReader& lines) {
  char buf[4096];
  ssize_t n = ::read(fd, buf, sizeof buf);
  if (n > 0) {
    lines.feed(buf, static_cast<size_t>(n));
    return Read::Data;
  }
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return Read::Again;
  return Read::End;
}

// The errno the child reported before exec, or 0 once exec closed the pipe.
int startError(int report) {
  int e = 0;
  ssize_t n;
  do n = ::read(report, &e, sizeof e);
  while (n < 0 && errno == EINTR);
  return n == static_cast<ssize_t>(sizeof e) ? e : 0;
}

}  // namespace

std::vector<std::string> toolEnv(const Cache& c, const std::string& home) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view name = nameOf(*e);
    bool pinned = false;
    for (const auto& [var, value] : c.Env) pinned = pinned || var == name;
    if (!pinned) env.emplace_back(*e);
  }
  for (const auto& [var, value] : c.Env) {
    std::string v = value.starts_with("~/") ? base::path::join(home, value.substr(2)) : value;
    env.push_back(var + "=" + v);
  }
  return env;
}

ToolRun runTool(const std::string& exe, const std::vector<std::string>& argv,
                const std::vector<std::string>& env, std::chrono::milliseconds timeout,
                const base::CancelToken& cancel,
                const std::function<void(const std::string&)>& onLine) {
  ToolRun run;
  // Everything the child needs is made before fork: a threaded process may not allocate there.
  std::vector<std::string> args = argv, vars = env;
  std::vector<char*> argp = pointers(args), envp = pointers(vars);
  int out[2], report[2];
  // Whichever call failed on the way, the user is told the tool could not be run, and why.
  if (cloexecPipe(out) != 0) {
    run.err = base::errnoError(base::Op::Run, exe, errno);
    return run;
  }
  base::Fd outRead(out[0]), outWrite(out[1]);
  if (cloexecPipe(report) != 0) {
    run.err = base::errnoError(base::Op::Run, exe, errno);
    return run;
  }
  base::Fd reportRead(report[0]), reportWrite(report[1]);
  pid_t pid = ::fork();
  if (pid == 0)
    startChild(exe.c_str(), argp.data(), envp.data(), outWrite.get(), reportWrite.get());
  outWrite.reset();
  reportWrite.reset();
  if (pid < 0) {
    run.err = base::errnoError(base::Op::Run, exe, errno);
    return run;
  }
  // Also set here, so that a stop sent before the child ran reaches its group.
  ::setpgid(pid, pid);
  if (int e = startError(reportRead.get())) run.err = base::errnoError(base::Op::Run, exe, e);
  reportRead.reset();

  LineReader lines(onLine);
  const Clock::time_point deadline = Clock::now() + timeout;
  Clock::time_point termAt{};
  bool open = true, killed = false;
  int status = 0, waitErr = 0;
  pid_t reaped = 0;
  for (;;) {
    if (open) {
      struct pollfd p {
        outRead.get(), POLLIN, 0
      };
      if (::poll(&p, 1, 100) > 0) open = readSome(outRead.get(), lines) != Read::End;
    } else {
      ::poll(nullptr, 0, 50);
    }
    reaped = ::waitpid(pid, &status, WNOHANG);
    waitErr = errno;
    if (reaped == pid || (reaped < 0 && waitErr != EINTR)) break;
    const Clock::time_point now = Clock::now();
    if (termAt == Clock::time_point{} && (cancel.cancelled() || now >= deadline)) {
      run.cancelled = cancel.cancelled();
      run.timedOut = !run.cancelled;
      termAt = now;
      ::kill(-pid, SIGTERM);
    } else if (termAt != Clock::time_point{} && !killed && now - termAt >= kGrace) {
      killed = true;
      ::kill(-pid, SIGKILL);
    }
  }
  // What the tool wrote before it ended; a helper it left running may hold the pipe open, so
  // only what is there already is read.
  ::fcntl(outRead.get(), F_SETFL, O_NONBLOCK);
  while (open && readSome(outRead.get(), lines) == Read::Data) {
  }
  lines.finish();
  outRead.reset();
  if (reaped != pid) {
    // Reaped elsewhere: how it ended is unknown, which is no success.
    if (!run.err) {
      run.err = base::Error::make(ErrorKind::EndUnknown, {exe}, waitErr);
    }
  } else if (WIFEXITED(status)) {
    run.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    run.signal = WTERMSIG(status);
  }
  return run;
}

}  // namespace kelvo::caches
