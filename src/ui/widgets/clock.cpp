#include "ui/widgets/clock.h"

namespace kelvo::ui {

namespace {

// Read and set on the UI thread only.
std::function<std::time_t()>& testClock() {
  static std::function<std::time_t()> clock;
  return clock;
}

}  // namespace

std::time_t wallClock() {
  return testClock() ? testClock()() : std::time(nullptr);
}

void setWallClockForTests(std::function<std::time_t()> clock) {
  testClock() = std::move(clock);
}

}  // namespace kelvo::ui
