#pragma once

#include <ctime>
#include <functional>

namespace kelvo::ui {

// The wall clock (seconds since the epoch) by which the window dates runs and schedules them.
std::time_t wallClock();

// Tests set a clock of their own; an empty function gives the system's back.
void setWallClockForTests(std::function<std::time_t()> clock);

}  // namespace kelvo::ui
