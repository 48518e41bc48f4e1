/*
 * Builds immutable error records and reads them back through a shared pointer, null meaning
 * success. make starts a chain, wrap puts a record on top that points to its cause, and isError
 * follows cause from the outermost record inwards.
 */
#include "base/error.h"

namespace kelvo::base {

Error Error::make(Kind kind, std::vector<std::string> fields, int code) {
  return Error(std::make_shared<const Data>(Data{kind, std::move(fields), code, nullptr}));
}

// The code is copied from the cause, so an errno stays readable at the top through repeated
// wrapping.
Error Error::wrap(Kind kind, std::vector<std::string> fields, const Error& cause) {
  return Error(
      std::make_shared<const Data>(Data{kind, std::move(fields), cause.code(), cause.data_}));
}

Kind Error::kind() const {
  return data_ ? data_->kind : Kind{};
}

const std::vector<std::string>& Error::fields() const {
  static const std::vector<std::string> none;
  return data_ ? data_->fields : none;
}

int Error::code() const {
  return data_ ? data_->code : 0;
}

Error Error::cause() const {
  return data_ ? Error(data_->cause) : Error();
}

bool isError(const Error& err, const Error& sentinel) {
  // Two errors made with equal kinds and fields still differ, and an empty sentinel matches
  // nothing, since the loop stops at null.
  for (Error e = err; e; e = e.cause()) {
    if (e.sameAs(sentinel)) return true;
  }
  return false;
}

Error errnoError(Op op, const std::string& path, int err) {
  return Error::make(op, {path}, err);
}

Error errnoError2(Op op, const std::string& from, const std::string& to, int err) {
  return Error::make(op, {from, to}, err);
}

}  // namespace kelvo::base
