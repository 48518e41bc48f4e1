/*
 * Holds the Chinese text of each kind of trash error and hands one out by the kind's number. The
 * number is the index into the table, so the rows must keep the order of the enumeration; a number
 * outside it gives nullptr.
 */
#include "trash/trash.h"
#include "words/table.h"

namespace kelvo::words {

namespace {

// A name of its own: in a unity build the tables share one unit.
using TrashKind = trash::ErrorKind;
constexpr Said<TrashKind> kTrash[] = {
    {TrashKind::Refused, "不能移到废纸篓"},
    {TrashKind::NotInTrash, "已不在废纸篓中"},
    {TrashKind::PlaceTaken, "原位置已有同名项目"},
    {TrashKind::ReadOnlyDrive, "{0} 所在的磁盘是只读的，无法移到废纸篓"},
    {TrashKind::NotAnItem, "不能移到废纸篓：“{0}”不是一个具体的项目"},
    {TrashKind::RootFolder, "不能把根目录 / 移到废纸篓"},
    {TrashKind::HomeFolder, "不能把主目录 {0} 移到废纸篓"},
    {TrashKind::HoldsTrash, "{0} 包含废纸篓本身，不能移到废纸篓"},
    {TrashKind::AlreadyInTrash, "{0} 已在废纸篓中"},
    {TrashKind::MountPoint, "{0} 是一个磁盘的挂载点，不能整个移到废纸篓"},
    {TrashKind::HoldsMount, "{0} 内含另一个挂载点 {1}，不能移到废纸篓"},
    {TrashKind::GoneFromTrash, "已不在废纸篓中：{0}"},
    {TrashKind::NoFreeName, "废纸篓中找不到可用的名称：{0}（{1}）"},
    {TrashKind::NoFreeNameIn, "废纸篓中找不到可用的名称：{0}"},
    {TrashKind::PlaceTakenAt, "原位置已有同名项目：{0}"},
    {TrashKind::NotFolder, "{0} 不是文件夹"},
    {TrashKind::NoStickyBit, "{0} 没有粘滞位"},
    {TrashKind::NotOwned, "{0} 不属于当前用户"},
    {TrashKind::OpenToOthers, "{0} 其他用户也可访问"},
};
// Stops the build when a kind has no row or a row is out of place; pick() would otherwise return a
// neighbour's text.
static_assert(sayAllInOrder(kTrash));

}  // namespace

const char* trashText(int value) {
  return pick(kTrash, value);
}

}  // namespace kelvo::words
