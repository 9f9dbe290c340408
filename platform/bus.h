// The only way the library touches the board's windows: one aligned 32-bit read or write of a
// device word.
//
// Register-window words and memory-window words have separate entry points. With the real
// driver both are a plain volatile access, inlined, with nothing around it. In the simulated
// build a register access goes to the simulated board, which reacts to it (and may record it);
// memory words stay plain memory at memory speed.
#pragma once

#include <cstdint>

using DeviceWord = volatile std::uint32_t;

#if defined(VUDOR1_BACKEND_SIM)
namespace sim {
std::uint32_t RegisterRead(const DeviceWord* word);
void RegisterWrite(DeviceWord* word, std::uint32_t value);
}  // namespace sim
#endif

namespace bus {

inline std::uint32_t ReadRegister(const DeviceWord* word) {
#if defined(VUDOR1_BACKEND_SIM)
  return sim::RegisterRead(word);
#else
  return *word;
#endif
}

inline void WriteRegister(DeviceWord* word, std::uint32_t value) {
#if defined(VUDOR1_BACKEND_SIM)
  sim::RegisterWrite(word, value);
#else
  *word = value;
#endif
}

inline std::uint32_t ReadMemory(const DeviceWord* word) { return *word; }

inline void WriteMemory(DeviceWord* word, std::uint32_t value) { *word = value; }

}  // namespace bus
