#include <cerrno>
#include <cstring>
#include <iterator>

#include "words/say.h"
#include "words/table.h"

namespace kelvo::words {

namespace {

struct Reason {
  int err;
  const char* text;
};

// What a user of a file tool meets; everything else keeps the system's wording.
constexpr Reason kReasons[] = {
    {EACCES, "权限不足"},
    {EPERM, "不允许此操作"},
    {ENOENT, "文件或目录不存在"},
    {ENOTDIR, "不是目录"},
    {EISDIR, "是一个目录"},
    {EEXIST, "已存在同名项目"},
    {ENOTEMPTY, "目录不为空"},
    {ENOSPC, "磁盘空间不足"},
    {EDQUOT, "超出磁盘配额"},
    {EROFS, "只读文件系统"},
    {EIO, "输入/输出错误（磁盘或连接可能有问题）"},
    {EMLINK, "链接过多"},
    {ELOOP, "符号链接层数过多"},
    {ENAMETOOLONG, "文件名过长"},
    {EBUSY, "设备或资源忙"},
    {ETXTBSY, "文件正被使用"},
    {EXDEV, "不能跨文件系统操作"},
    {EFBIG, "文件过大"},
    {EMFILE, "打开的文件过多"},
    {ENFILE, "系统打开的文件过多"},
    {ENOMEM, "内存不足"},
    {EINVAL, "参数无效"},
    {ENODEV, "设备不存在"},
    {ENXIO, "设备不存在或未就绪"},
    {ESTALE, "文件句柄已失效（网络文件系统）"},
    {ETIMEDOUT, "操作超时"},
    {EINTR, "操作被中断"},
    {ENOTSUP, "不支持此操作"},
    {EOPNOTSUPP, "不支持此操作"},  // the same value as ENOTSUP on Linux, not on macOS
    {EBADF, "文件句柄无效"},
    {EILSEQ, "名称中有无效的字符"},
    {EOVERFLOW, "数值超出范围"},
    {ENOSYS, "系统不支持此功能"},
    {ENODATA, "没有这项数据"},
    {EBADMSG, "数据已损坏"},
    // A network share that went away under a run.
    {ENOTCONN, "连接已断开"},
    {ECONNRESET, "连接被对方重置"},
    {EHOSTDOWN, "对方主机已关闭"},
    // Starting and waiting for the tools that clean their own caches.
    {EAGAIN, "系统资源暂时不足"},
    {ECHILD, "子进程已不在"},
    {ENOEXEC, "不是可以运行的程序"},
    {E2BIG, "参数过长"},
};

// What failed, said in the user's words, in the order of Op.
using base::Op;
constexpr Said<Op> kOps[] = {
    {Op::Open, "无法打开"},
    {Op::Stat, "无法访问"},
    {Op::MakeFolder, "无法创建文件夹"},
    {Op::Rename, "无法移动"},
    {Op::SetMode, "无法设置权限"},
    {Op::Remove, "无法删除"},
    {Op::Write, "无法写入"},
    {Op::Read, "无法读取"},
    {Op::Seek, "无法读取"},
    {Op::Close, "无法写完"},
    {Op::SetTimes, "无法设置修改时间"},
    {Op::Link, "无法建立硬链接"},
    {Op::Symlink, "无法创建链接"},
    {Op::Sync, "无法写入磁盘"},
    {Op::Truncate, "无法设置长度"},
    {Op::Resolve, "无法解析路径"},
    {Op::ReadLink, "无法读取链接"},
    {Op::MakeFifo, "无法创建管道"},
    {Op::CurrentDir, "无法确定当前目录"},
    {Op::Run, "无法运行"},
};

constexpr bool everyOpInOrder() {
  if (std::size(kOps) != static_cast<size_t>(base::kOpCount)) return false;
  for (int i = 0; i < base::kOpCount; ++i) {
    if (kOps[i].kind != static_cast<base::Op>(i)) return false;
  }
  return true;
}
static_assert(everyOpInOrder(), "every Op has its words, in the order of the enumeration");

// A name of its own: in a unity build the tables share one unit.
using BaseKind = base::ErrorKind;
constexpr Said<BaseKind> kBase[] = {
    {BaseKind::Cancelled, "已取消"},
    {BaseKind::NoHome, "没有主文件夹（HOME 未设置）"},
    {BaseKind::NoSettingsFolder, "没有设置文件夹（XDG_CONFIG_HOME 和 HOME 都未设置）"},
    {BaseKind::NotPrivateFolder, "不是当前用户专用的文件夹：{0}"},
    {BaseKind::NotRelative, "无法得出 {0} 相对于 {1} 的路径"},
    {BaseKind::Said, "{0}"},
    {BaseKind::MountNotWritten, "{0} 是另一个挂载点，未写入"},
    {BaseKind::MountNotRemoved, "{0} 是另一个挂载点，未删除"},
};
static_assert(sayAllInOrder(kBase));

}  // namespace

std::string errnoText(int err) {
  for (const Reason& r : kReasons) {
    if (r.err == err) return r.text;
  }
  return std::strerror(err);
}

const char* opWords(base::Op op) {
  return kOps[static_cast<int>(op)].text;
}

const char* baseText(int value) {
  return pick(kBase, value);
}

}  // namespace kelvo::words
