// The process-wide board lock that the natives of all threads take one at a time.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace tv1 {

// A lock whose uncontended taking is one compare-and-swap and whose giving up is one exchange,
// inline: a cheap native spends more on a library mutex than on its register read. A thread that
// finds it taken marks it (2) and waits; the holder then wakes one waiter as it lets go. The
// mutex serves the waiting only, so that no wake-up falls between a waiter's look and its wait.
class BoardLock {
 public:
  void lock() {
    int free = 0;
    if (!state_.compare_exchange_strong(free, 1, std::memory_order_acquire)) Wait();
  }
  void unlock() {
    if (state_.exchange(0, std::memory_order_release) == 2) Wake();
  }

 private:
  void Wait();
  void Wake();

  std::atomic<int> state_{0};  // 0 free, 1 taken, 2 taken with threads waiting
  std::mutex waiting_;
  std::condition_variable woken_;
};

}  // namespace tv1
