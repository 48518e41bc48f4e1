/*
 * Builds the shared cancellation error on first use and keeps it.
 */
#include "base/cancel.h"

namespace kelvo::base {

const Error& cancelledError() {
  static const Error err = Error::make(ErrorKind::Cancelled);
  return err;
}

}  // namespace kelvo::base
