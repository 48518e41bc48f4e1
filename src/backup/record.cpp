/*
 * Encodes entries into the record format and reads them back, from memory or from an open folder.
 * Each entry is framed by its length, and a running sum and count over the frames are checked
 * against the trailer, so the writing and reading sides must feed the sum the same bytes in the
 * same order. RecordWriter gathers frames in a buffer, keeps its first error and reports it at
 * commit, which puts the finished file under its real name. RecordReader hands out one entry at a
 * time, and RecordCursor and readRecordUnder are built on it. Lookups by cursor rely on the
 * entries being in treeBefore order, which the writer does not check.
 */
#include "backup/record.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "backup/quiet_read.h"
#include "base/fs.h"
#include "base/path.h"

namespace kelvo::backup {

using base::Error;

namespace {

constexpr std::string_view kMagic = "KELVOREC";
constexpr size_t kHeader = kRecordHeader;
// It lies far above kMostEntryBytes, so no valid entry length can be taken for the end.
constexpr uint32_t kEndMark = 0xFFFFFFFFu;
// The end mark, the count and the sum: 20 bytes, with the count at offset 4 and the sum at offset
// 12.
constexpr size_t kTrailer = 4 + 8 + 8;
// No entry comes near it: a longer length is damage, never a reason to allocate.
constexpr uint32_t kMostEntryBytes = 64u << 20;
// Each writer and reader must start here; a record without entries carries this very value as its
// sum.
constexpr uint64_t kSumStart = 0xcbf29ce484222325ull;

uint64_t addToSum(uint64_t sum, std::string_view bytes) {
  for (unsigned char c : bytes) {
    sum ^= c;
    sum *= 0x100000001b3ull;
  }
  return sum;
}

// Lowest byte first, whatever the machine's own order: 258 becomes 02 01 00 00.
void putU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void putU64(std::string& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void putText(std::string& out, std::string_view s) {
  putU32(out, static_cast<uint32_t>(s.size()));
  out.append(s);
}

// Goes from the highest byte down, so 02 01 00 00 gives 258 again. It checks no bounds: the caller
// makes sure that `bytes` bytes are there from `at` on.
uint64_t getLE(std::string_view in, size_t at, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(in[at + i]);
  return v;
}

// Reads the fields of an entry in turn; once anything is missing, every later read fails too.
class Fields {
 public:
  explicit Fields(std::string_view in) : in_(in) {}
  uint32_t u32() { return static_cast<uint32_t>(take(4)); }
  uint64_t u64() { return take(8); }
  void text(std::string& out) {
    uint32_t n = u32();
    // `at_` never passes the end, so the subtraction cannot wrap, as `at_ + n` might on a damaged
    // length.
    if (!ok_ || n > in_.size() - at_) {
      ok_ = false;
      out.clear();
      return;
    }
    out.assign(in_.substr(at_, n));
    at_ += n;
  }
  bool ok() const { return ok_; }

 private:
  uint64_t take(int bytes) {
    if (!ok_ || in_.size() - at_ < static_cast<size_t>(bytes)) {
      ok_ = false;
      return 0;
    }
    uint64_t v = getLE(in_, at_, bytes);
    at_ += static_cast<size_t>(bytes);
    return v;
  }
  std::string_view in_;
  size_t at_ = 0;
  bool ok_ = true;
};

std::string header() {
  std::string out(kMagic);
  putU32(out, kRecordVersion);
  putU32(out, 0);
  return out;
}

// `shown` is the record's path, or empty for a record read whole.
Error checkHeader(std::string_view in, const std::string& shown) {
  // The magic comes first, since the version field of a foreign file means nothing. The reserved
  // bytes are not looked at.
  if (in.size() < kHeader || in.substr(0, kMagic.size()) != kMagic) {
    return shown.empty() ? Error::make(ErrorKind::HeldRecordNotOurs)
                         : Error::make(ErrorKind::RecordNotOurs, {shown});
  }
  if (getLE(in, kMagic.size(), 4) != kRecordVersion) {
    return shown.empty() ? Error::make(ErrorKind::HeldRecordNewer)
                         : Error::make(ErrorKind::RecordNewer, {shown});
  }
  return {};
}

}  // namespace

std::string runRecordName(const std::string& run) {
  return run + ".record";
}

// For "a/b" and "a.txt" the slash decides, so what folder "a" holds comes before "a.txt", although
// "." is the smaller byte. Where one path begins the other, the shorter is first: a folder before
// its contents.
bool treeBefore(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    if (a[i] == b[i]) continue;
    if (a[i] == '/') return true;
    if (b[i] == '/') return false;
    // Compared unsigned, so that bytes above 0x7F in UTF-8 names sort last even where char is
    // signed.
    return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
  }
  return a.size() < b.size();
}

namespace {

// The order of these fields is the format: decodeInto must read them in the same order and widths.
void encodeInto(std::string& out, const EntryRecord& e) {
  putU32(out, static_cast<uint32_t>(e.mode));
  putU32(out, e.uid);
  putU32(out, e.gid);
  putU64(out, static_cast<uint64_t>(e.mtimeSec));
  putU32(out, e.mtimeNsec);
  putU64(out, static_cast<uint64_t>(e.size));
  putU64(out, static_cast<uint64_t>(e.changedSec));
  putU32(out, e.changedNsec);
  for (const std::string* s : {&e.rel, &e.stored, &e.owner, &e.group, &e.link, &e.digest}) {
    putText(out, *s);
  }
  putU32(out, static_cast<uint32_t>(e.xattrs.size()));
  for (const Xattr& x : e.xattrs) {
    putText(out, x.name);
    putText(out, x.value);
  }
}

// The entry's bytes with their length before them, appended to `out`.
void frameInto(std::string& out, const EntryRecord& e) {
  // The length is known only after encoding, so four zero bytes hold its place. An entry with the
  // path "a.txt" and no other text takes 77 bytes; framed after a 16-byte header, the buffer ends
  // at 97, and 97 - 16 - 4 gives 77.
  const size_t at = out.size();
  putU32(out, 0);
  encodeInto(out, e);
  const auto n = static_cast<uint32_t>(out.size() - at - 4);
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((n >> (8 * i)) & 0xFF);
}

// A path below the backup's top as the record must hold it: relative, its parts neither empty nor
// "." nor "..", no NUL. A record from a drive prepared elsewhere names whatever it likes.
bool cleanRel(std::string_view rel) {
  if (rel.empty() || rel.find('\0') != std::string_view::npos) return false;
  // The loop also runs at `at == rel.size()`, so that "a/" yields an empty last part and is
  // refused. A leading "/" gives an empty first part, which refuses absolute paths.
  for (size_t at = 0; at <= rel.size();) {
    size_t end = rel.find('/', at);
    if (end == std::string_view::npos) end = rel.size();
    std::string_view part = rel.substr(at, end - at);
    if (part.empty() || part == "." || part == "..") return false;
    at = end + 1;
  }
  return true;
}

// Decodes into `e`, whose strings keep their room for the next entry.
bool decodeInto(std::string_view bytes, EntryRecord& e) {
  // Each field of `e` is overwritten on success, so nothing of the entry before shows through.
  // After a failure `e` may be half filled and must not be used.
  Fields f(bytes);
  e.mode = static_cast<mode_t>(f.u32());
  e.uid = f.u32();
  e.gid = f.u32();
  e.mtimeSec = static_cast<int64_t>(f.u64());
  e.mtimeNsec = f.u32();
  e.size = static_cast<int64_t>(f.u64());
  e.changedSec = static_cast<int64_t>(f.u64());
  e.changedNsec = f.u32();
  for (std::string* s : {&e.rel, &e.stored, &e.owner, &e.group, &e.link, &e.digest}) f.text(*s);
  uint32_t xattrs = f.u32();
  // Each attribute takes at least its two lengths: a count beyond that is damage.
  if (!f.ok() || xattrs > bytes.size() / 8) return false;
  // The check above bounds this allocation: an entry of 100 bytes can claim 12 attributes at most.
  e.xattrs.resize(xattrs);
  for (Xattr& x : e.xattrs) {
    f.text(x.name);
    f.text(x.value);
  }
  return f.ok() && cleanRel(e.rel) && e.mtimeNsec < 1'000'000'000u;
}

}  // namespace

std::string encodeEntry(const EntryRecord& e) {
  std::string out;
  encodeInto(out, e);
  return out;
}

std::optional<EntryRecord> decodeEntry(std::string_view bytes) {
  EntryRecord e;
  if (!decodeInto(bytes, e)) return std::nullopt;
  return e;
}

// `each` has seen the entries before the trailer is checked, so what it gathered counts only once
// this returns no error.
Error parseRecord(std::string_view in, const std::function<void(EntryRecord&&)>& each) {
  if (Error e = checkHeader(in, "")) return e;
  size_t at = kHeader;
  uint64_t count = 0, sum = kSumStart;
  for (;;) {
    if (in.size() - at < 4) return Error::make(ErrorKind::HeldRecordIncomplete);
    uint32_t n = static_cast<uint32_t>(getLE(in, at, 4));
    if (n == kEndMark) break;
    if (n > kMostEntryBytes || in.size() - at - 4 < n)
      return Error::make(ErrorKind::HeldRecordIncomplete);
    // The length is summed along with the entry, as the writer does.
    sum = addToSum(sum, in.substr(at, 4 + n));
    EntryRecord e;
    if (!decodeInto(in.substr(at + 4, n), e)) return Error::make(ErrorKind::HeldRecordDamaged);
    at += 4 + n;
    ++count;
    each(std::move(e));
  }
  // The trailer must end the input exactly: bytes after it are damage too.
  if (in.size() - at != kTrailer || getLE(in, at + 4, 8) != count || getLE(in, at + 12, 8) != sum) {
    return Error::make(ErrorKind::HeldRecordDamaged);
  }
  return {};
}

RecordWriter::RecordWriter(int dirFd, std::string name, std::string shown)
    : dirFd_(dirFd), name_(std::move(name)), shown_(std::move(shown)), sum_(kSumStart) {
  tmp_ = base::tempName();
  // O_EXCL makes sure the file is new, and it stays private to its owner until commit sets the
  // final bits. A failure here waits in `err_` until commit.
  fd_.reset(
      ::openat(dirFd_, tmp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd_) err_ = base::errnoError(base::Op::Open, shown_, errno);
  buf_ = header();
}

RecordWriter::~RecordWriter() {
  // commit closes the file whether it succeeds or not, so an open one here was never committed.
  if (!fd_) return;
  fd_.reset();
  ::unlinkat(dirFd_, tmp_.c_str(), 0);
}

namespace {


std::string endMark(uint64_t count, uint64_t sum) {
  std::string end;
  putU32(end, kEndMark);
  putU64(end, count);
  putU64(end, sum);
  return end;
}

}  // namespace

std::string encodeRecord(const std::vector<EntryRecord>& entries) {
  std::string out = header();
  uint64_t sum = kSumStart;
  for (const EntryRecord& e : entries) {
    const size_t at = out.size();
    frameInto(out, e);
    sum = addToSum(sum, std::string_view(out).substr(at));
  }
  return out + endMark(entries.size(), sum);
}

void RecordWriter::add(const EntryRecord& e) {
  const size_t at = buf_.size();
  frameInto(buf_, e);
  // Summed before drain, which clears the buffer that the view points into.
  sum_ = addToSum(sum_, std::string_view(buf_).substr(at));
  ++count_;
  if (buf_.size() >= (1u << 16)) drain();
}

// The bytes go in unchanged, their lengths included. `entries` is taken at its word, and a wrong
// number makes readers report the record as damaged at its end.
void RecordWriter::addFramed(std::string_view framed, uint64_t entries) {
  sum_ = addToSum(sum_, framed);
  count_ += entries;
  put(framed);
}

void RecordWriter::put(std::string_view bytes) {
  buf_.append(bytes);
  if (buf_.size() >= (1u << 16)) drain();
}

void RecordWriter::drain() {
  for (size_t done = 0; !err_ && fd_ && done < buf_.size();) {
    ssize_t n = ::write(fd_.get(), buf_.data() + done, buf_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) err_ = base::errnoError(base::Op::Write, shown_, errno);
    done += n > 0 ? static_cast<size_t>(n) : 0;
  }
  // Cleared after an error too, so that further adds cannot make the buffer grow without end.
  buf_.clear();
}

Error RecordWriter::commit() {
  // The order matters: content and bits are flushed before the rename, so the real name never
  // stands for a half-written file. After the first error the later steps are passed over and only
  // the close and the clean-up remain.
  put(endMark(count_, sum_));
  drain();
  // A drive that cannot hold permission bits is no reason to fail the record.
  if (!err_ && ::fchmod(fd_.get(), 0644) != 0 && !base::refusesBits(errno)) {
    err_ = base::errnoError(base::Op::SetMode, shown_, errno);
  }
  if (!err_ && ::fsync(fd_.get()) != 0) err_ = base::errnoError(base::Op::Sync, shown_, errno);
  if (int closeErr = fd_.close(); closeErr != 0 && !err_) {
    err_ = base::errnoError(base::Op::Close, shown_, closeErr);
  }
  if (!err_ && ::renameat(dirFd_, tmp_.c_str(), dirFd_, name_.c_str()) != 0) {
    err_ = base::errnoError(base::Op::Rename, shown_, errno);
  }
  if (err_) ::unlinkat(dirFd_, tmp_.c_str(), 0);
  // The new name on the drive too: a record is current only once it is there under its name.
  if (!err_) (void)::fsync(dirFd_);
  return err_;
}

std::expected<std::unique_ptr<RecordReader>, Error> RecordReader::open(int dirFd,
                                                                       const std::string& name,
                                                                       const std::string& shown) {
  // Reading the record leaves its access time as it was.
  base::Fd fd(openQuietly(dirFd, name, O_RDONLY | O_NONBLOCK));
  if (!fd && errno == ENOENT) return nullptr;
  if (!fd) return std::unexpected(base::errnoError(base::Op::Open, shown, errno));
  std::unique_ptr<RecordReader> r(new RecordReader(std::move(fd), shown));
  ::fstat(r->fd_.get(), &r->opened_);
  r->sum_ = kSumStart;
  if (!r->fill(kHeader)) return std::unexpected(r->broken(ErrorKind::RecordIncomplete));
  if (Error e = checkHeader(std::string_view(r->buf_).substr(0, kHeader), shown)) {
    return std::unexpected(e);
  }
  r->at_ = kHeader;
  return r;
}

RecordReader::~RecordReader() {
  putAccessTimeBack(fd_.get(), opened_);
}

Error RecordReader::broken(ErrorKind why) const {
  return Error::make(why, {shown_});
}

// Makes `n` bytes from `at_` on available in the buffer; false where the file ends first.
bool RecordReader::fill(size_t n) {
  // A read error ends the input like the end of the file, so callers see it as an incomplete
  // record. Dropping the used front moves the bytes, so no view into the buffer may be kept across
  // a call.
  while (buf_.size() - at_ < n && !eof_) {
    if (at_ > (1u << 16)) {
      buf_.erase(0, at_);
      at_ = 0;
    }
    char chunk[1 << 16];
    ssize_t got = ::read(fd_.get(), chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      eof_ = true;
      break;
    }
    buf_.append(chunk, static_cast<size_t>(got));
  }
  return buf_.size() - at_ >= n;
}

std::expected<bool, Error> RecordReader::next(EntryRecord& e) {
  if (done_) return false;
  if (!fill(4)) return std::unexpected(broken(ErrorKind::RecordIncomplete));
  uint32_t n = static_cast<uint32_t>(getLE(buf_, at_, 4));
  if (n == kEndMark) {
    done_ = true;
    if (!fill(kTrailer) || getLE(buf_, at_ + 4, 8) != count_ || getLE(buf_, at_ + 12, 8) != sum_) {
      return std::unexpected(broken(ErrorKind::RecordDamaged));
    }
    return false;
  }
  if (n > kMostEntryBytes || !fill(4 + size_t{n}))
    return std::unexpected(broken(ErrorKind::RecordIncomplete));
  // Taken only after the last fill, which may have moved the buffer. The four length bytes are
  // part of the frame, as the sum needs them.
  std::string_view framed = std::string_view(buf_).substr(at_, 4 + size_t{n});
  sum_ = addToSum(sum_, framed);
  if (!decodeInto(framed.substr(4), e)) return std::unexpected(broken(ErrorKind::RecordDamaged));
  at_ += 4 + n;
  // Kept apart from `at_`, which goes back to 0 whenever fill drops the used front.
  offset_ += 4 + n;
  ++count_;
  return true;
}

RecordCursor::RecordCursor(int dirFd, const std::string& name, const std::string& shown) {
  auto r = RecordReader::open(dirFd, name, shown);
  // An error in opening is dropped: the cursor then finds nothing, just as with a missing record.
  if (r && *r) reader_ = std::move(*r);
  advance();
}

void RecordCursor::advance() {
  has_ = false;
  if (!reader_) return;
  auto more = reader_->next(e_);
  if (!more || !*more) {
    // Letting the reader go at the end or at damage closes the file and puts its access time back
    // at once.
    reader_.reset();
    return;
  }
  has_ = true;
}

// The result points into the cursor's one entry and holds only until the next call. An entry
// already passed is not found again.
const EntryRecord* RecordCursor::at(std::string_view rel) {
  while (has_ && treeBefore(e_.rel, rel)) advance();
  return has_ && e_.rel == rel ? &e_ : nullptr;
}

std::expected<std::vector<EntryRecord>, Error> readRecordUnder(int dirFd, const std::string& name,
                                                              const std::string& shown,
                                                              const std::string& under) {
  std::vector<EntryRecord> out;
  auto reader = RecordReader::open(dirFd, name, shown);
  if (!reader) return std::unexpected(reader.error());
  if (!*reader) return out;
  EntryRecord e;
  for (;;) {
    auto more = (*reader)->next(e);
    if (!more) return std::unexpected(more.error());
    if (!*more) return out;
    bool inside = under.empty() || e.rel == under || base::path::isInside(e.rel, under);
    // Moving from `e` is fine, as next fills it anew. Reading goes on past `under` to the end
    // mark, so damage anywhere in the record is reported.
    if (inside) out.push_back(std::move(e));
  }
}

}  // namespace kelvo::backup
