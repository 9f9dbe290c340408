// Waiting on a status flag of the board: a poll of register reads, bounded in elapsed time.
#pragma once

#include <chrono>
#include <cstdint>

// Calls readFlag (one register read each time) until it returns false. Returns how many reads
// found the flag set, or -1 when it was still set after limitSeconds. The clock is looked at
// only every 4096 reads, so the wait stays a poll of the board.
template <class ReadFlag>
std::int64_t PollWhileSet(ReadFlag readFlag, double limitSeconds) {
  constexpr std::int64_t kPollsPerClockCheck = 4096;
  std::int64_t set = 0;
  std::chrono::steady_clock::time_point start;
  while (readFlag()) {
    if (set++ == 0) start = std::chrono::steady_clock::now();
    if (set % kPollsPerClockCheck == 0) {
      const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - start;
      if (waited.count() > limitSeconds) return -1;
    }
  }
  return set;
}
