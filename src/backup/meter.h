#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "backup/mirror.h"

namespace kelvo::backup {

// The counters behind a run's reports, shared by its threads, and the reports themselves: one
// at a time, whichever thread makes it. The time left comes from what the work done so far cost:
// the time spent moving data per byte, and the time spent on everything else per file.
class Meter {
 public:
  // `nowNs` is the clock, in nanoseconds; tests give one of their own.
  Meter(const Plan& plan, const Options& o, int slots, std::function<int64_t()> nowNs = {});

  // The report before a step that acts, naming it.
  void before(std::string_view rel);
  // Inside the copy of `rel` in `slot`: `written` bytes so far, after `dataNs` spent moving them.
  // Reports at most every 200 ms, so that a large file shows its progress.
  void inside(int slot, std::string_view rel, int64_t written, int64_t dataNs);
  // A step that acted has ended after `stepNs`, `dataNs` of them moving its `bytes`.
  void after(int slot, int64_t bytes, int64_t stepNs, int64_t dataNs);
  // A report with nothing current: the phase, or the last counts of a run.
  void mark(Phase phase);
  // From now on a report goes out at least every `gapNs`, from a thread of the meter's own, so
  // that a drive that keeps a write waiting (or a flush) still shows the run going on. Stops
  // with stopTicking() or the meter.
  void startTicking(int64_t gapNs = 400'000'000);
  void stopTicking();
  ~Meter();

 private:
  Progress snapshot(std::string_view current, Phase phase) const;
  void send(Progress p);  // under mu_
  int64_t elapsedNs() const;

  const Options& o_;
  int64_t filesTotal_, bytesTotal_;
  std::function<int64_t()> nowNs_;
  int64_t start_;
  std::atomic<int64_t> files_{0}, bytes_{0}, dataNs_{0}, otherNs_{0};
  std::atomic<int64_t> lastInsideNs_{0};
  std::unique_ptr<std::atomic<int64_t>[]> inflight_;  // per slot: bytes of a copy under way
  int slots_;
  std::mutex mu_;
  double lastFraction_ = 0;  // the share last sent; under mu_
  std::string lastCurrent_;  // of the report last sent; under mu_
  Phase lastPhase_ = Phase::Copying;
  int64_t lastSentNs_ = 0;
  std::condition_variable tick_;
  bool ticking_ = false;
  std::thread ticker_;
};

}  // namespace kelvo::backup
