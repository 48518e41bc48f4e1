#include "base/copy_data.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <vector>

#include "base/fs.h"

namespace kelvo::base {

namespace {

// One stretch of the source, copied through the kernel where it can, else through a buffer.
class RangeCopier {
 public:
  RangeCopier(int in, const std::string& inName, int out, const std::string& outName,
              const ChunkHook& hook, const DataSink* seen)
      : in_(in), out_(out), inName_(inName), outName_(outName), hook_(hook), seen_(seen),
        kernel_(seen == nullptr) {}

  // Copies [from, to); stops early, without error, where the source ends sooner.
  Error copy(int64_t from, int64_t to) {
    while (from < to) {
      size_t want = static_cast<size_t>(std::min<int64_t>(to - from, static_cast<int64_t>(size_)));
      int64_t n = 0;
      auto start = std::chrono::steady_clock::now();
      if (Error e = chunk(from, want, n)) return e;
      fitChunk(std::chrono::steady_clock::now() - start);
      if (n == 0) return {};  // the source is shorter than it was
      from += n;
      if (hook_) {
        if (Error e = hook_(from)) return e;
      }
    }
    return {};
  }

 private:
  Error chunk(int64_t at, size_t want, int64_t& moved) {
#ifdef __linux__
    if (kernel_) {
      loff_t inOff = at, outOff = at;
      ssize_t n = ::copy_file_range(in_, &inOff, out_, &outOff, want, 0);
      if (n >= 0) {
        moved = n;
        return {};
      }
      if (errno == EINTR) return chunk(at, want, moved);
      if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP &&
          errno != EPERM) {
        int e = errno;
        // The kernel does not say which side failed; ENOSPC and EDQUOT are the writer's.
        bool writer = e == ENOSPC || e == EDQUOT || e == EFBIG;
        return errnoError(writer ? Op::Write : Op::Read, writer ? outName_ : inName_, e);
      }
      kernel_ = false;
    }
#endif
    return buffered(at, want, moved);
  }

  Error buffered(int64_t at, size_t want, int64_t& moved) {
    // One for each thread: a run of small files allocates none.
    thread_local std::vector<char> buf(128 << 10);
    moved = 0;
    while (static_cast<size_t>(moved) < want) {
      size_t part = std::min(buf.size(), want - static_cast<size_t>(moved));
      ssize_t r = ::pread(in_, buf.data(), part, at + moved);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return errnoError(Op::Read, inName_, errno);
      if (r == 0) break;
      if (seen_) (*seen_)(at + moved, buf.data(), static_cast<size_t>(r));
      for (ssize_t done = 0; done < r;) {
        ssize_t w = ::pwrite(out_, buf.data() + done, static_cast<size_t>(r - done),
                             at + moved + done);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return errnoError(Op::Write, outName_, errno);
        done += w;
      }
      moved += r;
    }
    return {};
  }

  // A slow drive gets smaller chunks, so that the hook (progress, cancellation) still comes several
  // times a second; a fast one goes back to whole chunks.
  void fitChunk(std::chrono::steady_clock::duration took) {
    using namespace std::chrono_literals;
    if (took > 100ms && size_ > kSmallestChunk) size_ /= 2;
    if (took < 20ms && size_ < kCopyChunk) size_ *= 2;
  }

  static constexpr size_t kSmallestChunk = 64 << 10;
  size_t size_ = kCopyChunk;
  int in_, out_;
  const std::string& inName_;
  const std::string& outName_;
  const ChunkHook& hook_;
  const DataSink* seen_;
  bool kernel_;
};

// True when the file takes fewer blocks than its length needs: it has holes worth keeping.
bool looksSparse(const struct stat& st) {
  return static_cast<int64_t>(st.st_blocks) * 512 < st.st_size;
}

// The data regions of `in` one after the other; false where the system cannot tell them.
Error copyRegions(int in, RangeCopier& copier, int64_t size, const std::string& inName,
                  bool& supported) {
  supported = true;
  for (int64_t at = 0; at < size;) {
    off_t data = ::lseek(in, at, SEEK_DATA);
    if (data < 0 && errno == ENXIO) return {};  // nothing but a hole to the end
    if (data < 0 && at == 0 && (errno == EINVAL || errno == ENOTSUP)) {
      supported = false;
      return {};
    }
    if (data < 0) return errnoError(Op::Seek, inName, errno);
    off_t hole = ::lseek(in, data, SEEK_HOLE);
    if (hole < 0) return errnoError(Op::Seek, inName, errno);
    int64_t end = std::min<int64_t>(hole, size);
    if (data >= end) return {};
    if (Error e = copier.copy(data, end)) return e;
    at = end;
  }
  return {};
}

}  // namespace

Error copyData(int in, const std::string& inName, int out, const std::string& outName,
               const struct stat& inStatus, const ChunkHook& afterChunk, const DataSink* seen) {
  const int64_t size = inStatus.st_size;
  RangeCopier copier(in, inName, out, outName, afterChunk, seen);
  if (looksSparse(inStatus)) {
    bool supported = false;
    if (Error e = copyRegions(in, copier, size, inName, supported)) return e;
    if (supported) {
      // The holes at the end are the file's length, not data.
      if (::ftruncate(out, size) != 0) return errnoError(Op::Truncate, outName, errno);
      if (afterChunk) return afterChunk(size);
      return {};
    }
  }
  return copier.copy(0, size);
}

}  // namespace kelvo::base
