#include "base/error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace kelvo::base {
namespace {

TEST(ErrorTest, SentinelsCompareByIdentityThroughWrapping) {
  static const Error sentinel = Error::make("backup cancelled");
  Error lookalike = Error::make("backup cancelled");
  Error wrapped = Error::wrap("context: backup cancelled", sentinel);
  EXPECT_TRUE(isError(sentinel, sentinel));
  EXPECT_TRUE(isError(wrapped, sentinel));
  EXPECT_FALSE(isError(lookalike, sentinel));
  EXPECT_FALSE(isError(Error(), sentinel));
  EXPECT_FALSE(static_cast<bool>(Error()));
}

TEST(ErrorTest, PlatformErrorsNameOperationPathAndReason) {
  Error e = errnoError("open", "/a/b", ENOENT);
  EXPECT_EQ(e.message(), "open /a/b: No such file or directory");
  EXPECT_EQ(e.code(), ENOENT);
  EXPECT_EQ(Error::wrap("x", e).code(), ENOENT);
  EXPECT_EQ(errnoError2("rename", "/a", "/b", EXDEV).message(),
            "rename /a /b: Invalid cross-device link");
}

}  // namespace
}  // namespace kelvo::base
