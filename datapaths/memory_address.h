// Where a memory transfer goes: one PE's bank and a word offset in it, with the checks and the
// word copies of every transfer. The functions are defined in datapaths/memory_access.cpp;
// none of them blocks, and they print only the refusals named (on standard output).
#pragma once

#include <cstdint>

struct MemoryAddress {
  std::int32_t pe;      // PeMask of one PE: 1 X0, 2 X1, 4 X2, 8 IF
  std::int32_t bank;    // bank number of that PE's memories
  std::int32_t offset;  // in 32-bit words from the bank's start
};

// True when the address names an existing bank and an offset inside it; no access. Prints
// why not: "Invalid memory:  PE=%d MEM=%d" (after "Memory broadcasts not yet implemented
// because I'm lazy." for PE 7), "Invalid memory offset: 0x%x", or both.
bool CheckMemoryAddress(const MemoryAddress& address);

// True when the address passes CheckMemoryAddress and `words` words from it stay inside the
// bank; no access. Otherwise prints why not, naming the transfer (name: "Read" or "Write"):
// "%s: %d words from offset 0x%x pass the end of the bank (0x%x words); nothing transferred.".
bool CheckMemorySpan(const char* name, const MemoryAddress& address, std::int32_t words);

// One 32-bit window access per word, in ascending order; no check, no hand-over, prints
// nothing.
void CopyFromWindow(const volatile std::uint32_t* window, std::uint32_t* host, std::int32_t words);
void CopyToWindow(volatile std::uint32_t* window, const std::uint32_t* host, std::int32_t words);
