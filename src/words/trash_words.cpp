#include "trash/trash.h"
#include "words/table.h"

namespace kelvo::words {

namespace {

using trash::ErrorKind;
constexpr Said<ErrorKind> kTrash[] = {
    {ErrorKind::Refused, "不能移到废纸篓"},
    {ErrorKind::NotInTrash, "已不在废纸篓中"},
    {ErrorKind::PlaceTaken, "原位置已有同名项目"},
    {ErrorKind::ReadOnlyDrive, "{0} 所在的磁盘是只读的，无法移到废纸篓"},
    {ErrorKind::NotAnItem, "不能移到废纸篓：“{0}”不是一个具体的项目"},
    {ErrorKind::RootFolder, "不能把根目录 / 移到废纸篓"},
    {ErrorKind::HomeFolder, "不能把主目录 {0} 移到废纸篓"},
    {ErrorKind::HoldsTrash, "{0} 包含废纸篓本身，不能移到废纸篓"},
    {ErrorKind::AlreadyInTrash, "{0} 已在废纸篓中"},
    {ErrorKind::MountPoint, "{0} 是一个磁盘的挂载点，不能整个移到废纸篓"},
    {ErrorKind::HoldsMount, "{0} 内含另一个挂载点 {1}，不能移到废纸篓"},
    {ErrorKind::GoneFromTrash, "已不在废纸篓中：{0}"},
    {ErrorKind::NoFreeName, "废纸篓中找不到可用的名称：{0}（{1}）"},
    {ErrorKind::NoFreeNameIn, "废纸篓中找不到可用的名称：{0}"},
    {ErrorKind::PlaceTakenAt, "原位置已有同名项目：{0}"},
    {ErrorKind::NotFolder, "{0} 不是文件夹"},
    {ErrorKind::NoStickyBit, "{0} 没有粘滞位"},
    {ErrorKind::NotOwned, "{0} 不属于当前用户"},
    {ErrorKind::OpenToOthers, "{0} 其他用户也可访问"},
};
static_assert(sayAllInOrder(kTrash));

}  // namespace

const char* trashText(int value) {
  return pick(kTrash, value);
}

}  // namespace kelvo::words
