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
