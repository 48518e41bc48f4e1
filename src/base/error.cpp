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
};

}  // namespace

std::string errnoText(int err) {
  for (const Reason& r : kReasons) {
    if (r.err == err) return r.text;
  }
  return std::strerror(err);
}

Error errnoError(const std::string& op, const std::string& path, int err) {
  return Error::make(op + " " + path + ": " + errnoText(err), err);
}

Error errnoError2(const std::string& op, const std::string& from, const std::string& to, int err) {
  return Error::make(op + " " + from + " " + to + ": " + errnoText(err), err);
}

}  // namespace kelvo::base
