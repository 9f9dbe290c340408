// Every register access of the library arrives here: it advances virtual time, is recorded
// when a test asks, and goes to the block that owns the word.
#include <vector>

#include "platform/bus.h"

#include "sim/sim_board.h"
#include "sim/sim_internal.h"

namespace sim {

std::uint64_t now = 0;
// Unused words live only here; for some others, such as the revisions, the owning block answers
// from state of its own.
std::uint32_t words[64] = {};

namespace {

std::uint64_t accesses = 0;
bool recording = false;
std::vector<Access> recorded;

// Pointer difference in 32-bit words, so byte offset 0x70 gives index 28. registerBase must
// already be set, which mapping the windows does.
int IndexOf(const DeviceWord* word) {
  return static_cast<int>(reinterpret_cast<const volatile std::uint32_t*>(word) - registerBase);
}

enum class Block { kLines, kClocks, kConfig, kFifos, kEeprom, kUnused };

Block BlockOf(int index) {
  switch (index) {
    case 0: case 1: case 2: case 3: case 16: case 17: case 18: case 19: case 23: case 28:
      return Block::kLines;
    case 20: case 21: case 22:
      return Block::kClocks;
    case 4: case 5: case 6: case 8: case 9: case 10:
      return Block::kConfig;
    case 12: case 13: case 14: case 15: case 30:
      return Block::kEeprom;
    default:
      // Left over as unused are 7, 11, 24 to 27, 29 and any index outside 0 to 63.
      return index >= 31 && index <= 63 ? Block::kFifos : Block::kUnused;
  }
}

std::uint32_t Dispatch(int index) {
  switch (BlockOf(index)) {
    case Block::kLines: return lines::Read(index);
    case Block::kClocks: return clocks::Read(index);
    case Block::kConfig: return config::Read(index);
    case Block::kFifos: return fifos::Read(index);
    case Block::kEeprom: return eeprom::Read(index);
    case Block::kUnused: break;
  }
  // An unused word reads back what was last stored; an index outside the window reads as all ones.
  return index >= 0 && index < kRegisterWords ? words[index] : 0xFFFFFFFFu;
}

}  // namespace

std::uint32_t RegisterRead(const DeviceWord* word) {
  const int index = IndexOf(word);
  // The interrupt thread reads word 28 concurrently with the driving thread: it touches
  // nothing else of the board.
  if (index == 28) return lines::InterruptStatus();
  // Time advances before the dispatch, so the first access after a reset, if it reads word 23,
  // returns 1, not 0.
  ++now;
  ++accesses;
  const std::uint32_t value = Dispatch(index);
  if (recording) recorded.push_back({false, index, value});
  return value;
}

void RegisterWrite(DeviceWord* word, std::uint32_t value) {
  const int index = IndexOf(word);
  ++now;
  ++accesses;
  // Records the value as the host sent it, before a block masks or ignores it: 7 written to word
  // 17 is recorded as 7 but stored as 3.
  if (recording) recorded.push_back({true, index, value});
  if (index == 5) {  // conf_data carries every configuration bit: straight to its block
    config::ShiftData(value);
    return;
  }
  switch (BlockOf(index)) {
    case Block::kLines: lines::Write(index, value); break;
    case Block::kClocks: clocks::Write(index, value); break;
    case Block::kConfig: config::Write(index, value); break;
    case Block::kFifos: fifos::Write(index, value); break;
    case Block::kEeprom: eeprom::Write(index, value); break;
    case Block::kUnused:
      if (index >= 0 && index < kRegisterWords) words[index] = value;
      break;
  }
}

void StartRecording() {
  recorded.clear();
  recording = true;
}

std::vector<Access> StopRecording() {
  recording = false;
  std::vector<Access> result;
  // The swap hands over the list without copying and leaves the recorder empty.
  result.swap(recorded);
  return result;
}

std::uint64_t VirtualTime() { return now; }
std::uint64_t AccessCount() { return accesses; }

std::uint32_t PeekRegister(int i) {
  if (i < 0 || i >= kRegisterWords) return 0xFFFFFFFFu;
  if (i == 28) return lines::InterruptStatus();
  return Dispatch(i);
}

// Bypasses the blocks' Write, so their masks and read-only rules do not apply. A block that
// answers from its own state, as for word 2, does not show the poked value.
void PokeRegister(int i, std::uint32_t value) {
  if (i >= 0 && i < kRegisterWords) words[i] = value;
}

void ResetRegisters() {
  for (auto& w : words) w = 0;
  now = 0;
  accesses = 0;
  recording = false;
  recorded.clear();
  // The blocks reset after the words are cleared, so a nonzero power-up value that a block stores
  // there survives.
  lines::Reset();
  clocks::Reset();
  config::Reset();
  fifos::Reset();
  eeprom::Reset();
}

}  // namespace sim
