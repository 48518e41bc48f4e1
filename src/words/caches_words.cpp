#include "caches/caches.h"
#include "words/table.h"

namespace kelvo::words {

namespace {

using caches::ErrorKind;
constexpr Said<ErrorKind> kCaches[] = {
    {ErrorKind::Cancelled, "已取消 {0}"},
    {ErrorKind::TimedOut, "{0} 超过 {millis:1}未结束，已终止"},
    {ErrorKind::Signalled, "{0} 被信号 {1} 终止"},
    {ErrorKind::Failed, "{0} 失败（退出码 {1}）"},
    {ErrorKind::NoLongerFolder, "不再是文件夹：{0}"},
    {ErrorKind::EndUnknown, "无法得知 {0} 如何结束：{errno}"},
};
static_assert(sayAllInOrder(kCaches));

}  // namespace

const char* cachesText(int value) {
  return pick(kCaches, value);
}

}  // namespace kelvo::words
