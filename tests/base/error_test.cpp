/*
 * Checks how errors are compared, what code they carry and how they read to the user. Errors are
 * built from an operation, paths and an errno, or wrapped around another error, and words::say
 * turns them into a Chinese sentence. The tables pin the exact wording, so a change of words must
 * be made here too.
 */
#include "base/error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "words/say.h"

namespace kelvo::base {
namespace {

TEST(ErrorTest, SentinelsCompareByIdentityThroughWrapping) {
  static const Error sentinel = Error::make(ErrorKind::Cancelled);
  // Same kind but made separately: equality of kind is not enough to match a sentinel.
  Error lookalike = Error::make(ErrorKind::Cancelled);
  Error wrapped = Error::wrap(ErrorKind::NotPrivateFolder, {"/a"}, sentinel);
  EXPECT_TRUE(isError(sentinel, sentinel));
  EXPECT_TRUE(isError(wrapped, sentinel));
  EXPECT_FALSE(isError(lookalike, sentinel));
  EXPECT_FALSE(isError(Error(), sentinel));
  EXPECT_FALSE(static_cast<bool>(Error()));
}

TEST(ErrorTest, PlatformErrorsSayTheOperationInWordsWithPathAndReason) {
  Error e = errnoError(Op::Open, "/a/b", ENOENT);
  EXPECT_EQ(words::say(e), "无法打开 /a/b：文件或目录不存在");
  EXPECT_EQ(e.code(), ENOENT);
  // Wrapping keeps the errno of the cause within reach.
  EXPECT_EQ(Error::wrap(ErrorKind::NotPrivateFolder, {"/a"}, e).code(), ENOENT);
  EXPECT_EQ(words::say(errnoError2(Op::Rename, "/a", "/b", EXDEV)),
            "无法移动 /a → /b：不能跨文件系统操作");
}

// Whichever operation failed, the sentence is Chinese words, the path, a full-width colon and the
// reason: no letter or ASCII punctuation of the operation reaches the user.
TEST(ErrorTest, EveryOperationIsSaidInChineseWords) {
  // Counts through the enum by number, so the values of Op must run from 0 to kOpCount - 1 without
  // a gap.
  for (int i = 0; i < kOpCount; ++i) {
    const Op op = static_cast<Op>(i);
    const std::string said = words::opWords(op);
    // These characters take three bytes each in UTF-8, so two of them make 6.
    EXPECT_GE(said.size(), 6u) << i;  // two characters at least
    // Each byte of a non-ASCII character in UTF-8 is 0x80 or above. The loop variable is unsigned
    // because a signed char would make those bytes negative.
    for (unsigned char c : said) EXPECT_GE(c, 0x80) << i << ": " << said;
    EXPECT_EQ(words::say(errnoError(op, "/x", EACCES)), said + " /x：权限不足");
    EXPECT_EQ(words::say(errnoError2(op, "/x", "/y", EACCES)), said + " /x → /y：权限不足");
  }
}

TEST(ErrorTest, CommonReasonsReadInChineseAndRareOnesAsTheSystemSaysThem) {
  struct Case {
    int err;
    const char* want;
  } cases[] = {
      {EACCES, "权限不足"},
      {ENOSPC, "磁盘空间不足"},
      {EROFS, "只读文件系统"},
      {ENOENT, "文件或目录不存在"},
      {EIO, "输入/输出错误（磁盘或连接可能有问题）"},
      {EMLINK, "链接过多"},
      {ENAMETOOLONG, "文件名过长"},
      {ENOTDIR, "不是目录"},
      {EISDIR, "是一个目录"},
      {EEXIST, "已存在同名项目"},
      {EBUSY, "设备或资源忙"},
      {EDQUOT, "超出磁盘配额"},
      {EXDEV, "不能跨文件系统操作"},
      {ELOOP, "符号链接层数过多"},
      {EOPNOTSUPP, "不支持此操作"},
      {ECHILD, "子进程已不在"},
      {EAGAIN, "系统资源暂时不足"},
      {ENOEXEC, "不是可以运行的程序"},
      {ENOTCONN, "连接已断开"},
      {EILSEQ, "名称中有无效的字符"},
      {EPROTO, std::strerror(EPROTO)},
  };
  // EPROTO stands for the rare reasons: its expected text is whatever strerror returns.
  for (const Case& c : cases) EXPECT_EQ(words::errnoText(c.err), c.want) << c.err;
}

}  // namespace
}  // namespace kelvo::base
