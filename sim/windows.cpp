// The windows the simulated driver maps: one register window and the two memory windows,
// allocated once per process where a 32-bit address reaches them, as the open record needs.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sim/card.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#endif

namespace sim {
namespace {

#if !defined(_WIN32)
// Tries addresses below 4 GiB one after the other, for where the kernel has no MAP_32BIT or
// refuses it (seen under valgrind with several processes); null when none is free.
void* MapAtLowHints(std::size_t bytes) {
  for (std::uintptr_t hint = 0x10000000; hint < 0xF0000000u; hint += 0x01000000) {
    void* q = mmap(reinterpret_cast<void*>(hint), bytes, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (q == MAP_FAILED) continue;
    if (reinterpret_cast<std::uintptr_t>(q) + bytes <= 0xFFFFFFFFu) return q;
    munmap(q, bytes);
  }
  return nullptr;
}
#endif

void* MapLow(std::size_t bytes) {
#if defined(_WIN32)
  void* p = VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
#else
  void* p = nullptr;
#if defined(MAP_32BIT)
  p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
  if (p == MAP_FAILED) p = nullptr;
#endif
  if (!p) p = MapAtLowHints(bytes);
#endif
  if (!p || reinterpret_cast<std::uintptr_t>(p) + bytes - 1 > 0xFFFFFFFFu) {
    std::fprintf(stderr, "simulated board: cannot map its windows below 4 GiB\n");
    std::abort();
  }
  return p;
}

}  // namespace

const Memories& MappedWindows() {
  static const bool mapped = [] {
    card.memories.registers = static_cast<std::uint32_t*>(MapLow(4096));
    card.memories.ifMemory = static_cast<std::uint8_t*>(MapLow(kIfMemoryBytes));
    card.memories.peMemory = static_cast<std::uint8_t*>(MapLow(kPeMemoryBytes));
    return true;
  }();
  (void)mapped;
  return card.memories;
}

std::uint8_t* IfMemory() { return MappedWindows().ifMemory; }
std::uint8_t* PeMemory() { return MappedWindows().peMemory; }

}  // namespace sim
