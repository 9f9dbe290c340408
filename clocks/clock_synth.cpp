// Programming the serial clock synthesizer through the clock_synth line.
#include <cstdio>

#include "clocks/clocks.h"

#include "board/messages.h"
#include "clocks/clock_table.h"

// Programs the synthesizer bit by bit over the single clock_synth line, sending each string from
// its last character back. SetClock skips the programming when the requested frequency repeats,
// and GetClock reports the stored table frequency, which can be lower than the one requested.
void BoardCore::ShiftClockBits(const char* bits) {
  const char* end = bits;
  while (*end) ++end;
  // Last character first.
  while (end != bits) {
    --end;
    clock_synth.Set(*end != '0');
    BusDelay(1200);
  }
}

bool BoardCore::SetClock(const ClockSpec& clock) {
  const double x = clock.frequency;
  if (x < requestedFrequency || x > requestedFrequency) {
    requestedFrequency = x;
    int entry = 0;
    if (x < 0.5 || x > 100) {
      Print("Invalid frequency, using 500 KHz!\n");
    } else {
      // Starting at 1 means there is an entry to step back to. With x at most 100, the 999 MHz end
      // entry stops the search.
      entry = 1;
      while (kClockTable[entry].mhz <= x) ++entry;
      --entry;
    }
    currentFrequency = kClockTable[entry].mhz;
    ShiftClockBits("00001101");
    ShiftClockBits("011110");
    ShiftClockBits(kClockTable[entry].bits);
    ShiftClockBits("00001100");
    ShiftClockBits("011110");
    Sleep(10);
    ShiftClockBits("00001000");
    ShiftClockBits("011110");
  }
  if (clock.steps > 0) StartStep(clock.steps);
  return true;
}

bool BoardCore::GetClock(ClockSpec& clock) {
  clock.frequency = currentFrequency;
  clock.steps = reportedSteps;
  return true;
}
