#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace kelvo::base {

// Calls `fn(i)` for every index below `n` on a pool of threads, one per logical processor but no
// more than there are indices, each taking the next index as it becomes free; returns once every
// thread is joined. `fn` runs concurrently with itself.
template <typename Fn>
void forEachIndex(size_t n, Fn&& fn) {
  size_t workers = std::max(1u, std::thread::hardware_concurrency());
  if (n > 0 && n < workers) workers = n;
  std::atomic<size_t> next{0};
  std::vector<std::thread> pool;
  for (size_t w = 0; w < workers; ++w) {
    pool.emplace_back([&] {
      for (size_t i = next++; i < n; i = next++) fn(i);
    });
  }
  for (std::thread& t : pool) t.join();
}

}  // namespace kelvo::base
