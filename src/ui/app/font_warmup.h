#pragma once

#include <thread>

namespace kelvo::ui {

// Loads the system's font configuration on a helper thread while the application object is being
// set up, so that registering the embedded faces does not do it on the UI thread. `wait()` before
// the first font is registered; where the system needs no such loading it does nothing.
class FontWarmup {
 public:
  FontWarmup();
  ~FontWarmup() { wait(); }
  FontWarmup(const FontWarmup&) = delete;
  FontWarmup& operator=(const FontWarmup&) = delete;

  void wait() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::thread thread_;
};

}  // namespace kelvo::ui
