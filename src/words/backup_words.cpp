/*
 * Holds the Chinese texts for the kinds of backup errors and notices, from a destination inside
 * its own source to history removed to make room. textOf() comes here through backupText() with
 * the kind's number and gets a template back. The template is handed out unfilled: marks such as
 * {0}, {errno}, {cause} and {bytes:1} stand where the details of one occurrence belong. The table
 * is a compile-time constant, so a lookup changes nothing and needs no start-up step.
 */
#include "backup/errors.h"
#include "words/table.h"

namespace kelvo::words {

namespace {

// A name of its own: in a unity build the tables share one unit.
using BackupKind = backup::ErrorKind;
// The numbers in the marks belong to the kind: LockedByProcess has the process at {0} and the
// start at {1}, while LockedByHost has the host at {0}, the process at {1}, the start at {2} and
// what to delete at {3}. Change them only together with the code that raises the kind. The
// full-width colon matters as well: groupFailures() takes what follows the last one as the cause,
// so "{0}：不是普通文件" and "复制 {0}：{1}：不是普通文件" fall into one group, and a colon added inside a reason
// would cut off its first half.
constexpr Said<BackupKind> kBackup[] = {
    {BackupKind::SameFolders, "源目录和目标目录相同"},
    {BackupKind::InsideSource, "目标目录位于源目录内部"},
    {BackupKind::SourceInsideDestination, "源目录位于目标目录内部"},
    {BackupKind::ReadOnlyDestination, "目标位置是只读的：{0}"},
    {BackupKind::NoWriteRight, "没有写入权限：{0}"},
    {BackupKind::SourceUnreachable, "无法访问源目录 {0}：{errno}"},
    {BackupKind::SourceNotFolder, "源必须是一个目录"},
    {BackupKind::SourceUnreadable, "无法读取源目录 {0}：{cause}"},
    {BackupKind::SourceOutOfStep, "读取源目录时顺序出错：{0}"},
    {BackupKind::InsideSourceAt, "{0}：目标目录位于源目录内部"},
    {BackupKind::DestinationReplaced, "{0}：比较之后目标位置已被替换，未做更改"},
    {BackupKind::DestinationChanged, "{0}：比较之后目标位置已有变化，未做更改"},
    {BackupKind::NotRegularFile, "{0}：不是普通文件"},
    {BackupKind::SourceChanged, "源文件在复制过程中被修改：{0}"},
    {BackupKind::CaseFolderClash,
     "{0}：目标位置已有只差大小写的文件夹，目标位置的文件系统不区分大小写，未备份"},
    {BackupKind::FlushFailed, "写入磁盘失败：{cause}"},
    {BackupKind::CopyFailed, "复制 {0}：{cause}"},
    {BackupKind::CopyLinkFailed, "复制链接 {0}：{cause}"},
    {BackupKind::RemoveFailed, "删除 {0}：{cause}"},
    {BackupKind::DigestFailed, "无法计算 SHA-256"},
    {BackupKind::DigestUnready, "无法初始化 SHA-256"},
    {BackupKind::TooManyInOneSecond, "{0}：同一秒内的备份太多"},
    {BackupKind::Locked, "另一个备份正在写入此位置"},
    {BackupKind::LockedSince, "另一个备份正在写入此位置（开始于 {0}）"},
    {BackupKind::LockedByProcess, "另一个备份正在写入此位置（进程 {0}，开始于 {1}）"},
    {BackupKind::LockedByHost,
     "另一个备份正在写入此位置（主机 {0} 上的进程 {1}，开始于 "
     "{2}）。如果那台电脑上的备份已经结束，请删除 {3} 后再试"},
    {BackupKind::RecordNotOurs, "{0}：不是 Kelvo 的备份记录"},
    {BackupKind::RecordNewer, "{0}：备份记录的版本不同，请更新 Kelvo"},
    {BackupKind::RecordIncomplete, "{0}：备份记录不完整"},
    {BackupKind::RecordDamaged, "{0}：备份记录已损坏"},
    {BackupKind::HeldRecordNotOurs, "备份记录：不是 Kelvo 的备份记录"},
    {BackupKind::HeldRecordNewer, "备份记录：备份记录的版本不同，请更新 Kelvo"},
    {BackupKind::HeldRecordIncomplete, "备份记录不完整"},
    {BackupKind::HeldRecordDamaged, "备份记录已损坏"},
    {BackupKind::NoSuchVersion, "没有这个历史版本：{0}"},
    {BackupKind::UnknownDate, "无法识别的日期：{0}（请写作 YYYY-MM-DD、YYYY-MM-DD HH:MM 或版本名）"},
    {BackupKind::NothingBefore, "这个时间之前还没有备份：{0}"},
    {BackupKind::NotInBackup, "不是备份中的路径：{0}"},
    {BackupKind::NoFreeName, "{0}：没有空闲的名字"},
    {BackupKind::AbsentFromBackup, "备份中没有 {0}"},
    {BackupKind::AbsentThen, "那时的备份中没有 {0}"},
    {BackupKind::GoneWithHistory, "此日期的 {0} 项已随删除的历史版本一起删除：{list:1}"},
    {BackupKind::GoneWithHistoryMore, "此日期的 {0} 项已随删除的历史版本一起删除：{list:1} 等"},
    {BackupKind::OriginDriveAbsent, "原位置所在的磁盘未连接：{0}"},
    {BackupKind::MountOnTheWay, "{0} 是另一个挂载点，不会经由它恢复，请选择恢复到哪个文件夹"},
    {BackupKind::LinkOnTheWay, "{0} 现在是符号链接，不会经由它恢复，请选择恢复到哪个文件夹"},
    {BackupKind::OriginPathBlocked,
     "原位置 {0} 的路径中有符号链接或不是文件夹的项，不会经由它恢复，请选择恢复到哪个文件夹"},
    {BackupKind::IntoBackup, "不能恢复到备份目录之中"},
    {BackupKind::OriginUnknown, "不知道备份原来的位置，请选择恢复到哪个文件夹"},
    {BackupKind::OriginUnconfirmed, "原位置未经本机确认"},
    {BackupKind::OriginUnconfirmedAt, "备份记录的原位置 {0} 未经本机确认"},
    {BackupKind::NoRoom, "目标磁盘空间不足：本次备份需要约 {bytes:0}，可用 {bytes:1}"},
    {BackupKind::NoRoomEvenEmptied,
     "目标磁盘空间不足：本次备份需要约 {bytes:0}，可用 {bytes:1}，删除全部历史版本后仍然不够"},
    {BackupKind::NoEntriesLeft, "备份盘的文件数已满：本次备份要新建约 {0} 项，还能新建 {1} 项"},
    {BackupKind::NoEntriesLeftEvenEmptied,
     "备份盘的文件数已满：本次备份要新建约 {0} 项，还能新建 {1} 项，删除全部历史版本后仍然不够"},
    {BackupKind::NothingToVerify, "{0}：没有 Kelvo 的备份记录，请先用 Kelvo 备份一次再校验"},
    {BackupKind::RecordRewritten, "{0}：校验期间备份记录已被改写，请重新校验"},
    {BackupKind::ReadFolderFailed, "读取目录 {0}：{cause}"},
    {BackupKind::MakeFolderFailed, "创建目录 {0}：{cause}"},
    {BackupKind::CheckFailed, "检查 {0}：{cause}"},
    {BackupKind::SetAttributesFailed, "设置属性 {0}：{cause}"},
    {BackupKind::FolderUnmadeFor, "创建目录 {0}：所在的文件夹未能创建"},
    {BackupKind::CopyUnderUnmade, "复制 {0}：所在的文件夹未能创建"},
    {BackupKind::CopyNotRegular, "复制 {0}：{1}：不是普通文件"},
    {BackupKind::HistoryNameTaken, "{0}：与备份的历史版本文件夹同名，不会备份"},
    {BackupKind::FolderInTheWay, "{0}：目标位置是一个文件夹，只有开启删除选项时才会替换"},
    {BackupKind::HistoryPrunedForRoom, "为腾出空间删除了 {0} 个历史版本（{bytes:1}）"},
    {BackupKind::HistoryPruned, "已清理 {0} 个旧的历史版本，释放了 {bytes:1}"},
    {BackupKind::HistoryRecordUnfinished, "历史版本的记录未能写完：{cause}"},
    {BackupKind::RunRecordUnfinished, "备份记录未能写完：{cause}"},
    {BackupKind::OpenToOthers, "备份位置对其他用户可读：{0}"},
    {BackupKind::LockTakenOver, "已接管中断的备份留下的锁"},
    {BackupKind::LockTakenOverFrom, "已接管中断的备份留下的锁（进程 {0}，开始于 {1}）"},
    {BackupKind::EmptySource, "源目录为空，未删除目标目录中的文件"},
    {BackupKind::AttributesRefused, "{0} 个扩展属性未能恢复：恢复位置的文件系统不接受"},
    {BackupKind::ModesCapped,
     "备份所在的磁盘不保存权限：恢复的文件权限最多为 0644（可执行的为 0755），文件夹为 0755"},
};
// The build stops when the check rejects the table, so a mistake shows before a text is ever
// looked up. A new kind gets its row at the place it has in the enumeration.
static_assert(sayAllInOrder(kBackup));

}  // namespace

// Takes a plain int because textOf() calls the functions of the different areas through one
// pointer type. The number has its meaning in this table alone: the same value in another area is
// another message. The texts are string literals, which live as long as the program.
const char* backupText(int value) {
  return pick(kBackup, value);
}

}  // namespace kelvo::words
