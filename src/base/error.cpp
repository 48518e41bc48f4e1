#include "base/error.h"

#include <cerrno>
#include <cstring>

namespace kelvo::base {

Error Error::make(std::string message, int code) {
  return Error(std::make_shared<const Data>(Data{std::move(message), code, nullptr}));
}

Error Error::wrap(std::string message, const Error& cause) {
  return Error(std::make_shared<const Data>(Data{std::move(message), cause.code(), cause.data_}));
}

const std::string& Error::message() const {
  static const std::string none;
  return data_ ? data_->message : none;
}

int Error::code() const {
  return data_ ? data_->code : 0;
}

Error Error::cause() const {
  return data_ ? Error(data_->cause) : Error();
}

bool isError(const Error& err, const Error& sentinel) {
  for (Error e = err; e; e = e.cause()) {
    if (e.sameAs(sentinel)) return true;
  }
  return false;
}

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
    // Starting and waiting for the tools that clean their own caches.
    {EAGAIN, "系统资源暂时不足"},
    {ECHILD, "子进程已不在"},
};

// What failed, said in the user's words: the system call's name stays out of the sentence.
struct Action {
  const char* op;
  const char* text;
};

constexpr Action kActions[] = {
    {"open", "无法打开"},         {"openat", "无法打开"},        {"stat", "无法访问"},
    {"lstat", "无法访问"},        {"mkdir", "无法创建文件夹"},   {"rename", "无法移动"},
    {"chmod", "无法设置权限"},    {"unlinkat", "无法删除"},      {"write", "无法写入"},
    {"read", "无法读取"},         {"close", "无法写完"},         {"chtimes", "无法设置修改时间"},
    {"link", "无法建立硬链接"},   {"symlink", "无法创建链接"},   {"lseek", "无法读取"},
    {"fsync", "无法写入磁盘"},    {"fullfsync", "无法写入磁盘"}, {"syncfs", "无法写入磁盘"},
    {"truncate", "无法设置长度"}, {"realpath", "无法解析路径"},  {"readlink", "无法读取链接"},
    {"mkfifo", "无法创建管道"},   {"getwd", "无法确定当前目录"},
};

std::string actionText(const std::string& op) {
  for (const Action& a : kActions) {
    if (op == a.op) return a.text;
  }
  return op;
}

}  // namespace

std::string errnoText(int err) {
  for (const Reason& r : kReasons) {
    if (r.err == err) return r.text;
  }
  return std::strerror(err);
}

Error errnoError(const std::string& op, const std::string& path, int err) {
  return Error::make(actionText(op) + " " + path + "：" + errnoText(err), err);
}

Error errnoError2(const std::string& op, const std::string& from, const std::string& to, int err) {
  return Error::make(actionText(op) + " " + from + " → " + to + "：" + errnoText(err), err);
}

}  // namespace kelvo::base
