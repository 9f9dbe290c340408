// The configuration EEPROM: while ee_prog bit 0 is 1, every rising edge of ee_clock bit 0
// shifts the next bit of its word, most significant first, onto pal_revision bit 0.
#include "sim/sim_board.h"
#include "sim/sim_internal.h"

namespace sim {
namespace {

std::uint32_t eepromWord = 0;
int nextBit = 0;           // bits shifted out since the select line rose
std::uint32_t dataLine = 0;

}  // namespace

namespace eeprom {

void Reset() {
  nextBit = 0;
  dataLine = 0;
}

std::uint32_t Read(int index) {
  if (index == 30) return dataLine;
  return words[index];
}

void Write(int index, std::uint32_t value) {
  const std::uint32_t before = words[index];
  if (index == 30) return;  // read only
  words[index] = value;
  if (index == 15 && !(before & 1) && (value & 1)) {
    nextBit = 0;
    dataLine = 0;
  }
  if (index == 13 && !(before & 1) && (value & 1) && (words[15] & 1)) {
    dataLine = nextBit < 32 ? (eepromWord >> (31 - nextBit)) & 1 : 0;
    ++nextBit;
  }
}

}  // namespace eeprom

void SetEepromWord(std::uint32_t word) { eepromWord = word; }

}  // namespace sim
