#pragma once

#include <concepts>
#include <memory>
#include <string>
#include <vector>

namespace kelvo::base {

// Which subsystem an error's kind belongs to. Each one owns a small enumeration of what can go
// wrong in it; the words for every enumerator live with the command line and the window.
enum class Area : unsigned char {
  None,
  System,
  Base,
  Trash,
  Caches,
  Config,
  Junk,
  Remember,
  Backup
};

// What went wrong, without words: a subsystem and one of its enumerators (for System, an Op).
struct Kind {
  Area area = Area::None;
  int value = 0;
  friend bool operator==(const Kind&, const Kind&) = default;
};

// An enumeration of a subsystem's errors: one that has a kindOf found by argument lookup.
template <class E>
concept ErrorEnum = requires(E e) {
  { kindOf(e) } -> std::same_as<Kind>;
};

// The errors that base itself raises. Each comment names the fields.
enum class ErrorKind : unsigned char {
  Cancelled,              // none
  NoHome,                 // none: HOME is not set
  NoSettingsFolder,       // none: neither XDG_CONFIG_HOME nor HOME is set
  NotPrivateFolder,       // folder
  NotRelative,            // target, base: no path of target relative to base
  Said,                   // words: a line already said, kept as it is
  MountNotWritten,        // path: another mount, not written through
  MountNotRemoved,        // path: another mount, not removed through
  Last = MountNotRemoved  // stays the last
};
constexpr Kind kindOf(ErrorKind k) {
  return {Area::Base, static_cast<int>(k)};
}

// An error value: empty means success. Errors are cheap to copy (shared, immutable) and may wrap a
// cause, so that a sentinel stays testable through added context. An error carries no sentence:
// its kind and fields (paths, names, numbers) are turned into words where they are shown.
class Error {
 public:
  Error() = default;

  // A new error with its own identity. `code` keeps errno for callers that must tell reasons apart.
  static Error make(Kind kind, std::vector<std::string> fields = {}, int code = 0);
  template <ErrorEnum E>
  static Error make(E e, std::vector<std::string> fields = {}, int code = 0) {
    return make(kindOf(e), std::move(fields), code);
  }
  // A new error that wraps `cause` (isError looks through it, and its words may say the cause's).
  static Error wrap(Kind kind, std::vector<std::string> fields, const Error& cause);
  template <ErrorEnum E>
  static Error wrap(E e, std::vector<std::string> fields, const Error& cause) {
    return wrap(kindOf(e), std::move(fields), cause);
  }

  // A line the command line or the window words itself (kind Said). Engines hand up a kind of
  // their own instead, so that their errors carry no sentence.
  static Error make(std::string said, int code = 0) {
    return make(kindOf(ErrorKind::Said), {std::move(said)}, code);
  }
  static Error wrap(std::string said, const Error& cause) {
    return wrap(kindOf(ErrorKind::Said), {std::move(said)}, cause);
  }

  explicit operator bool() const { return data_ != nullptr; }
  Kind kind() const;
  bool is(Kind k) const { return data_ && kind() == k; }
  template <ErrorEnum E>
  bool is(E e) const {
    return is(kindOf(e));
  }
  // The paths, names and numbers the kind is about, in the order its words use them.
  const std::vector<std::string>& fields() const;
  // errno of the innermost platform error, or 0.
  int code() const;

  bool sameAs(const Error& other) const { return data_ == other.data_; }
  Error cause() const;

 private:
  struct Data {
    Kind kind;
    std::vector<std::string> fields;
    int code = 0;
    std::shared_ptr<const Data> cause;
  };
  explicit Error(std::shared_ptr<const Data> d) : data_(std::move(d)) {}
  std::shared_ptr<const Data> data_;
};

// True when `err` is `sentinel` or wraps it, compared by identity.
bool isError(const Error& err, const Error& sentinel);

// What a failed platform call was doing. Its words name no system call. Open stands for open and
// openat, Stat for the stat family, Remove for unlink and rmdir, Sync for fsync, syncfs and
// F_FULLFSYNC, Run for the pipe, fork and exec of a tool.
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
constexpr Kind kindOf(Op op) {
  return {Area::System, static_cast<int>(op)};
}

// An error of `op` on `path` from errno.
Error errnoError(Op op, const std::string& path, int err);
// The same for operations that name two paths (rename, link).
Error errnoError2(Op op, const std::string& from, const std::string& to, int err);

}  // namespace kelvo::base
