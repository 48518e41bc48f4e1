#include "remember/remember.h"
#include "words/table.h"

namespace kelvo::words {

namespace {

// A name of its own: in a unity build the tables share one unit.
using RememberKind = remember::ErrorKind;
constexpr Said<RememberKind> kRemember[] = {
    {RememberKind::DriveAbsent, "备份盘未连接"},
    {RememberKind::Incomplete,
     "还没有记住的备份：请先在窗口中点击“记住此备份”，或运行 kelvo-cli backup --remember "
     "源目录 目标位置"},
    {RememberKind::NotAbsolute, "设置文件中的 {0} 不是绝对路径：{1}"},
    {RememberKind::DriveAbsentNamed, "备份盘未连接：{0}"},
    {RememberKind::BadFolder, "记住的目标文件夹无效：{0}"},
    {RememberKind::OffTheDrive, "备份位置已不在备份盘上：{0}"},
};
static_assert(sayAllInOrder(kRemember));

}  // namespace

const char* rememberText(int value) {
  return pick(kRemember, value);
}

}  // namespace kelvo::words
