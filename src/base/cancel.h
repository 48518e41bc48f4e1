#pragma once

#include <atomic>
#include <memory>

#include "base/error.h"

namespace kelvo::base {

// A cancellation signal that any thread may set and every task polls. Copies share one flag.
class CancelToken {
 public:
  CancelToken() : flag_(std::make_shared<std::atomic<bool>>(false)) {}
  void cancel() const { flag_->store(true, std::memory_order_relaxed); }
  bool cancelled() const { return flag_->load(std::memory_order_relaxed); }
  // The flag itself, for a signal handler that may only store to an atomic.
  std::atomic<bool>* raw() const { return flag_.get(); }

 private:
  std::shared_ptr<std::atomic<bool>> flag_;
};

// The one error that every cancelled token stands for.
const Error& cancelledError();

}  // namespace kelvo::base
