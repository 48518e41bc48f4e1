#include "caches/caches.h"
#include "words/table.h"

namespace kelvo::words {

namespace {

// A name of its own: in a unity build the tables share one unit.
using CachesKind = caches::ErrorKind;
constexpr Said<CachesKind> kCaches[] = {
    {CachesKind::Cancelled, "已取消 {0}"},
    {CachesKind::TimedOut, "{0} 超过 {millis:1}未结束，已终止"},
    {CachesKind::Signalled, "{0} 被信号 {1} 终止"},
    {CachesKind::Failed, "{0} 失败（退出码 {1}）"},
    {CachesKind::NoLongerFolder, "不再是文件夹：{0}"},
    {CachesKind::EndUnknown, "无法得知 {0} 如何结束：{errno}"},
};
static_assert(sayAllInOrder(kCaches));

}  // namespace

const char* cachesText(int value) {
  return pick(kCaches, value);
}

}  // namespace kelvo::words
