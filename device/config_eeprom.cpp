// Reading the configuration EEPROM's 32-bit word by toggling its select and clock lines and
// sampling its data line on pal_revision.
#include "device/device.h"

std::uint32_t Vudor1Board::ReadConfigEeprom() {
  EeProgReg& prog = ee_prog;
  EeClockReg& clock = ee_clock;
  prog.WriteThrough(prog.bit2, false);
  prog.WriteThrough(prog.bit0, false);
  clock.WriteThrough(clock.bit0, true);
  clock.WriteThrough(clock.bit1, false);
  prog.WriteThrough(prog.bit0, true);
  clock.WriteThrough(clock.bit0, false);
  std::uint32_t value = 0;
  for (int bit = 0; bit < 32; ++bit) {
    clock.WriteThrough(clock.bit0, true);
    value <<= 1;
    if (pal_revision.Fetch()) value |= 1;
    clock.WriteThrough(clock.bit0, false);
  }
  prog.WriteThrough(prog.bit0, false);
  return value;
}
