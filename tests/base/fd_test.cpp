#include "base/fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <utility>

namespace kelvo::base {
namespace {

bool isOpen(int fd) {
  return ::fcntl(fd, F_GETFD) != -1;
}

// A descriptor is closed exactly once, by whoever holds it last, and never by one that gave it up.
TEST(FdTest, ClosesOnceByItsLastOwner) {
  int raw = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(raw, 0);
  {
    Fd first(raw);
    Fd second(std::move(first));
    EXPECT_FALSE(first);
    EXPECT_EQ(second.get(), raw);
    Fd third;
    third = std::move(second);
    EXPECT_TRUE(isOpen(raw));
  }
  EXPECT_FALSE(isOpen(raw));

  raw = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  {
    Fd kept(raw);
    EXPECT_EQ(kept.release(), raw);
  }
  EXPECT_TRUE(isOpen(raw));
  Fd again(raw);
  again.reset(::dup(raw));
  EXPECT_FALSE(isOpen(raw));
  EXPECT_TRUE(again);
}

// The failure that made a caller give up is still in errno after the descriptor is closed.
TEST(FdTest, ClosingKeepsErrno) {
  Fd fd(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  errno = ENOSPC;
  fd.reset();
  EXPECT_EQ(errno, ENOSPC);
}

// A writer that closes by hand learns how the close went, and holds nothing afterwards either way.
TEST(FdTest, CloseSaysHowItWent) {
  int raw = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(raw, 0);
  Fd good(raw);
  EXPECT_EQ(good.close(), 0);
  EXPECT_FALSE(good);
  EXPECT_FALSE(isOpen(raw));
  EXPECT_EQ(good.close(), 0);  // nothing held: nothing to fail

  Fd stale(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(stale);
  ::close(stale.get());  // the number no longer names an open file, as a failed close leaves it
  EXPECT_EQ(stale.close(), EBADF);
  EXPECT_FALSE(stale);
}

}  // namespace
}  // namespace kelvo::base
