/*
 * Supplies the message templates for settings errors and junk scan errors, which textOf() fetches
 * by number.
 */
#include "config/config.h"
#include "junk/scan.h"
#include "words/table.h"

namespace kelvo::words {

namespace {

constexpr Said<config::ErrorKind> kConfig[] = {
    {config::ErrorKind::NoPlace, "没有主文件夹（HOME 未设置），存放设置的文件夹也不可用：{cause}"},
};
// A table the check rejects stops the build; the same holds for kJunk.
static_assert(sayAllInOrder(kConfig));

constexpr Said<junk::ErrorKind> kJunk[] = {
    {junk::ErrorKind::NoHome, "无法确定用户主目录"},
};
static_assert(sayAllInOrder(kJunk));

}  // namespace

const char* configText(int value) {
  return pick(kConfig, value);
}

const char* junkText(int value) {
  return pick(kJunk, value);
}

}  // namespace kelvo::words
