// The configuration EEPROM: while ee_prog bit 0 is 1, every rising edge of ee_clock bit 0
// shifts the next bit of its word, most significant first, onto pal_revision bit 0.
#include "sim/card.h"

namespace sim {
namespace eeprom {

void Write(int index, std::uint32_t value) {
  Eeprom& e = card.eeprom;
  switch (index) {
    case word::ee_start: e.start = value; break;
    case word::ee_data: e.data = value; break;
    case word::ee_prog:
      if (!(e.prog & 1) && (value & 1)) {
        e.nextBit = 0;
        e.dataLine = 0;
      }
      e.prog = value;
      break;
    case word::ee_clock:
      if (!(e.clock & 1) && (value & 1) && (e.prog & 1)) {
        e.dataLine = e.nextBit < 32 ? (e.word >> (31 - e.nextBit)) & 1 : 0;
        ++e.nextBit;
      }
      e.clock = value;
      break;
  }
}

}  // namespace eeprom

void SetEepromWord(std::uint32_t word) { card.eeprom.word = word; }

}  // namespace sim
