#include "base/error.h"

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

Error errnoError(const std::string& op, const std::string& path, int err) {
  return Error::make(op + " " + path + ": " + std::strerror(err), err);
}

Error errnoError2(const std::string& op, const std::string& from, const std::string& to, int err) {
  return Error::make(op + " " + from + " " + to + ": " + std::strerror(err), err);
}

}  // namespace kelvo::base
