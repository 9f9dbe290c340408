// Where a memory transfer goes: one PE's bank and a word offset in it.
#pragma once

#include <cstdint>

struct MemoryAddress {
  std::int32_t pe;      // PeMask of one PE: 1 X0, 2 X1, 4 X2, 8 IF
  std::int32_t bank;    // bank number of that PE's memories
  std::int32_t offset;  // in 32-bit words from the bank's start
};

// True when the address names an existing bank and an offset inside it; prints why not.
bool CheckMemoryAddress(const MemoryAddress& address);

// True when the address passes CheckMemoryAddress and `words` words from it stay inside the
// bank; otherwise prints why not, naming the transfer (name: "Read" or "Write").
bool CheckMemorySpan(const char* name, const MemoryAddress& address, std::int32_t words);

// One 32-bit window access per word, in ascending order.
void CopyFromWindow(const volatile std::uint32_t* window, std::uint32_t* host, std::int32_t words);
void CopyToWindow(volatile std::uint32_t* window, const std::uint32_t* host, std::int32_t words);
