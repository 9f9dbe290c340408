// Waiting on a status flag of the board: a poll of register reads, bounded in time.
#pragma once

#include <chrono>
#include <cstdint>

// Calls readFlag (one register read each time) until it returns false. Returns how many reads
// found the flag set, or -1 when it was still set after limitSeconds. The clock is looked at
// only every 4096 reads, so the wait stays a poll of the board.
//
// The poll gives up only when limitSeconds have passed and it has also made as many reads as
// that time holds at one read a microsecond, a bus read's time on the card's PCI bus. On the
// card the first comes with the second, give or take a factor of two; on the simulated board,
// where one access stands for a microsecond of board time, the bound is then in board time, so
// that a PE model slower than real time does not make a legitimate wait give up, and a run
// gives the same result on every machine.
template <class ReadFlag>
std::int64_t PollWhileSet(ReadFlag readFlag, double limitSeconds) {
  constexpr std::int64_t kPollsPerClockCheck = 4096;
  const double limitReads = limitSeconds * 1e6;
  std::int64_t set = 0;
  std::chrono::steady_clock::time_point start;
  while (readFlag()) {
    if (set++ == 0) start = std::chrono::steady_clock::now();
    if (set % kPollsPerClockCheck == 0 && static_cast<double>(set) > limitReads) {
      const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - start;
      if (waited.count() > limitSeconds) return -1;
    }
  }
  return set;
}
