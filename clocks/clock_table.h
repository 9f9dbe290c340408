// The frequencies the clock synthesizer can be set to, with their 22-bit programming words.
#pragma once

struct ClockTableEntry {
  double mhz;
  char bits[40];  // 22 characters '0' and '1', first character first
};

// Entries 0 to 97 are settable; entry 98 (999 MHz) ends the table and is never programmed.
constexpr int kClockTableSize = 99;
extern const ClockTableEntry kClockTable[kClockTableSize];
