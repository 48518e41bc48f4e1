#include "backup/meter.h"

#include <algorithm>
#include <chrono>

namespace kelvo::backup {

namespace {
constexpr int64_t kInsideGapNs = 200'000'000;
// What acting on one entry costs beside its bytes, in the same unit: the share of the bar is work
// done over the plan's work, counted the same way on every drive.
constexpr double kBytesPerEntry = 64 << 10;
}  // namespace

Meter::Meter(const Plan& plan, const Options& o, int slots, std::function<int64_t()> nowNs)
    : o_(o),
      filesTotal_(plan.FilesToAct),
      bytesTotal_(plan.BytesToCopy),
      nowNs_(nowNs ? std::move(nowNs) : [] {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
      }),
      start_(nowNs_()),
      inflight_(std::make_unique<std::atomic<int64_t>[]>(static_cast<size_t>(slots))),
      slots_(slots) {
  for (int i = 0; i < slots; ++i) inflight_[i] = 0;
}

int64_t Meter::elapsedNs() const {
  return nowNs_() - start_;
}

Progress Meter::snapshot(std::string_view current, Phase phase) const {
  Progress p;
  p.Current = std::string(current);
  p.Phase = phase;
  p.FilesTotal = filesTotal_;
  p.BytesTotal = bytesTotal_;
  p.FilesDone = files_.load(std::memory_order_relaxed);
  p.BytesDone = bytes_.load(std::memory_order_relaxed);
  for (int i = 0; i < slots_; ++i) p.BytesDone += inflight_[i].load(std::memory_order_relaxed);
  int64_t elapsed = elapsedNs();
  p.Speed = elapsed > 0 ? static_cast<double>(p.BytesDone) * 1e9 / static_cast<double>(elapsed) : 0;
  // Thread time per byte and per file so far, scaled back to the clock by how much thread time
  // one second of it has held (the threads work side by side).
  double data = static_cast<double>(dataNs_.load(std::memory_order_relaxed));
  double other = static_cast<double>(otherNs_.load(std::memory_order_relaxed));
  int64_t bytesLeft = p.BytesTotal - p.BytesDone, filesLeft = p.FilesTotal - p.FilesDone;
  bool known = p.FilesDone > 0 && (bytesLeft <= 0 || p.BytesDone > 0) && data + other > 0;
  // Work done over the plan's work: both only grow, so the share never goes back (the report
  // keeps the largest share sent, for the moment a finished file's bytes are counted twice).
  double total =
      static_cast<double>(p.BytesTotal) + kBytesPerEntry * static_cast<double>(p.FilesTotal);
  double done = static_cast<double>(std::min(p.BytesDone, p.BytesTotal)) +
                kBytesPerEntry * static_cast<double>(std::min(p.FilesDone, p.FilesTotal));
  if (total > 0) p.Fraction = std::min(1.0, done / total);
  if (known) {
    double perByte = p.BytesDone > 0 ? data / static_cast<double>(p.BytesDone) : 0;
    double perFile = other / static_cast<double>(p.FilesDone);
    double left = static_cast<double>(std::max<int64_t>(bytesLeft, 0)) * perByte +
                  static_cast<double>(std::max<int64_t>(filesLeft, 0)) * perFile;
    double secs = left * (static_cast<double>(elapsed) / (data + other)) / 1e9;
    p.Remaining = secs < 1e12 ? static_cast<int64_t>(secs + 0.5) : -1;
  }
  return p;
}

void Meter::send(Progress p) {
  p.Fraction = std::max(p.Fraction, lastFraction_);
  lastFraction_ = p.Fraction;
  lastCurrent_ = p.Current;
  lastPhase_ = p.Phase;
  lastSentNs_ = elapsedNs();
  if (o_.Progress) o_.Progress(p);
}

Meter::~Meter() {
  stopTicking();
}

void Meter::startTicking(int64_t gapNs) {
  std::lock_guard lock(mu_);
  if (ticking_) return;
  ticking_ = true;
  ticker_ = std::thread([this, gapNs] {
    std::unique_lock lock(mu_);
    while (ticking_) {
      tick_.wait_for(lock, std::chrono::nanoseconds(gapNs / 4));
      if (ticking_ && elapsedNs() - lastSentNs_ >= gapNs) send(snapshot(lastCurrent_, lastPhase_));
    }
  });
}

void Meter::stopTicking() {
  {
    std::lock_guard lock(mu_);
    ticking_ = false;
  }
  tick_.notify_all();
  if (ticker_.joinable()) ticker_.join();
}

void Meter::before(std::string_view rel) {
  std::lock_guard lock(mu_);
  send(snapshot(rel, Phase::Copying));
}

void Meter::inside(int slot, std::string_view rel, int64_t written, int64_t dataNs) {
  inflight_[slot].store(written, std::memory_order_relaxed);
  dataNs_.fetch_add(dataNs, std::memory_order_relaxed);
  int64_t now = elapsedNs();
  int64_t last = lastInsideNs_.load(std::memory_order_relaxed);
  if (now - last < kInsideGapNs || !lastInsideNs_.compare_exchange_strong(last, now)) return;
  std::lock_guard lock(mu_);
  send(snapshot(rel, Phase::Copying));
}

void Meter::after(int slot, int64_t bytes, int64_t stepNs, int64_t dataNs) {
  inflight_[slot].store(0, std::memory_order_relaxed);
  bytes_.fetch_add(bytes, std::memory_order_relaxed);
  files_.fetch_add(1, std::memory_order_relaxed);
  otherNs_.fetch_add(std::max<int64_t>(stepNs - dataNs, 0), std::memory_order_relaxed);
}

void Meter::mark(Phase phase) {
  std::lock_guard lock(mu_);
  send(snapshot("", phase));
}

}  // namespace kelvo::backup
