#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/cancel.h"
#include "base/error.h"
#include "junk/rules.h"

namespace kelvo::junk {

// What can go wrong in a scan. Each comment names the fields.
enum class ErrorKind : unsigned char {
  NoHome,        // none
  Last = NoHome  // stays the last
};
constexpr base::Kind kindOf(ErrorKind k) {
  return {base::Area::Junk, static_cast<int>(k)};
}

struct Progress {
  int64_t Scanned = 0;  // directories entered so far
  int64_t Found = 0;    // finds so far
};

using OnProgress = std::function<void(const Progress&)>;
using OnFound = std::function<void(const Result&)>;
using OnMeasured = std::function<void(int64_t done, int64_t total)>;

struct ScanOutcome {
  std::vector<Result> results;  // measured, largest first; also after a cancellation
  base::Error err;              // base::cancelledError() after a cancellation
  int64_t unreadable = 0;       // folders the walk could not read, and so left out
};

struct Scanner {
  std::vector<std::string> Roots;  // empty: the home folder, stored here by Scan
  std::vector<Rule> Rules;         // empty: Builtin()
  junk::OnProgress OnProgress;     // every 256 directories entered, on the walking thread
  junk::OnFound OnFound;           // once per find, unmeasured, on the walking thread
  // Once with 0 when the walk is over and measuring starts, then after each find is measured, on
  // the measuring threads (concurrently).
  junk::OnMeasured OnMeasured;

  ScanOutcome Scan(const base::CancelToken& ctx);
};

}  // namespace kelvo::junk
