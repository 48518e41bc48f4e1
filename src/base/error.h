#pragma once

#include <memory>
#include <string>

namespace kelvo::base {

// An error value: empty means success. Errors are cheap to copy (shared, immutable) and may wrap a
// cause, so that a sentinel stays testable through added context.
class Error {
 public:
  Error() = default;

  // A new error with its own identity. `code` keeps errno for callers that must tell reasons apart.
  static Error make(std::string message, int code = 0);
  // A new error whose message is `message` and that wraps `cause` (isError looks through it).
  static Error wrap(std::string message, const Error& cause);

  explicit operator bool() const { return data_ != nullptr; }
  const std::string& message() const;
  // errno of the innermost platform error, or 0.
  int code() const;

  bool sameAs(const Error& other) const { return data_ == other.data_; }
  Error cause() const;

 private:
  struct Data {
    std::string message;
    int code = 0;
    std::shared_ptr<const Data> cause;
  };
  explicit Error(std::shared_ptr<const Data> d) : data_(std::move(d)) {}
  std::shared_ptr<const Data> data_;
};

// True when `err` is `sentinel` or wraps it, compared by identity.
bool isError(const Error& err, const Error& sentinel);

// The reason that `err` (an errno value) gives, in Chinese for the common causes; the system's own
// text for the rare rest.
std::string errnoText(int err);

// What a failed platform call was doing. A message says it in words, so that no system call's name
// reaches the user. Open stands for open and openat, Stat for the stat family, Remove for unlink
// and rmdir, Sync for fsync, syncfs and F_FULLFSYNC, Run for the pipe, fork and exec of a tool.
enum class Op : unsigned char {
  Open,
  Stat,
  MakeFolder,
  Rename,
  SetMode,
  Remove,
  Write,
  Read,
  Seek,
  Close,
  SetTimes,
  Link,
  Symlink,
  Sync,
  Truncate,
  Resolve,
  ReadLink,
  MakeFifo,
  CurrentDir,
  Run
};
// One past the last operation; Run stays the last.
inline constexpr int kOpCount = static_cast<int>(Op::Run) + 1;

// "无法打开": what failed, in the user's words.
const char* opWords(Op op);

// "无法打开 /a/b：权限不足" from errno.
Error errnoError(Op op, const std::string& path, int err);
// "无法移动 /a → /b：…", for operations that name two paths (rename, link).
Error errnoError2(Op op, const std::string& from, const std::string& to, int err);

}  // namespace kelvo::base
