#include "base/cancel.h"

namespace kelvo::base {

const Error& cancelledError() {
  static const Error err = Error::make("已取消");
  return err;
}

}  // namespace kelvo::base
