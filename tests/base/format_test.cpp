/*
 * Pins the text of byte counts, time spans and printf-style formatting, mostly at the edges where
 * rounding, sign or size could go wrong.
 */
#include "base/format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace kelvo::base {
namespace {

// The largest int64_t is one short of 8 times 2^60, so it rounds up to 8.0 EiB.
TEST(FormatTest, HumanBytes) {
  struct Case {
    int64_t n;
    const char* want;
  } cases[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {-5, "-5 B"},
      {1024, "1.0 KiB"},
      {1280, "1.2 KiB"},  // a tie goes to the even digit
      {1536, "1.5 KiB"},
      {1048575, "1024.0 KiB"},  // the unit follows the integer quotient, not the rounding
      {1048576, "1.0 MiB"},
      {1073741824, "1.0 GiB"},
      {std::numeric_limits<int64_t>::max(), "8.0 EiB"},
  };
  for (const Case& c : cases) EXPECT_EQ(humanBytes(c.n), c.want) << c.n;
}

// The smallest int64_t has no positive counterpart in its type, so plain negation would overflow
// before the hours, minutes and seconds are split off.
TEST(FormatTest, FormatSpan) {
  struct Case {
    int64_t secs;
    const char* want;
  } cases[] = {
      {0, "0s"},          {45, "45s"},
      {125, "2m5s"},      {3600, "1h0m0s"},
      {3725, "1h2m5s"},   {-45, "-45s"},
      {-3725, "-1h2m5s"}, {std::numeric_limits<int64_t>::min(), "-2562047788015215h30m8s"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatSpan(c.secs), c.want) << c.secs;
}

TEST(FormatTest, FormatGrowsToFit) {
  std::string long_arg(5000, 'x');
  EXPECT_EQ(format("%s/%d", long_arg.c_str(), 7), long_arg + "/7");
}

}  // namespace
}  // namespace kelvo::base
