// Reading the configuration EEPROM's word through its select, clock and data lines.
#include "tests/test_support.h"

namespace {

using testsupport::Accesses;
using testsupport::Record;

using EepromTest = testsupport::BoardTest;

TEST_F(EepromTest, ReadsTheWordMostSignificantBitFirst) {
  for (std::uint32_t word : {0xFFFFFFFFu, 0x80000000u, 0x00000001u, 0x00000000u, 0x9E3779B9u}) {
    sim::SetEepromWord(word);
    EXPECT_EQ(board->ReadConfigEeprom(), word) << std::hex << word;
  }
}

TEST_F(EepromTest, ClocksThirtyThreeTimesAndSamplesWithClockAndSelectHigh) {
  sim::SetEepromWord(0x5A5A5A5A);
  // Other bits of both registers are kept as the board holds them.
  sim::PokeRegister(13, 0xF0);
  sim::PokeRegister(15, 0xF0);
  const Accesses accesses = Record([&] { board->ReadConfigEeprom(); });

  std::uint32_t clock = 0xF0, select = 0xF0;
  int rises = 0, falls = 0, samples = 0, badSamples = 0, blindWrites = 0;
  const sim::Access* previous = nullptr;
  for (const sim::Access& a : accesses) {
    // Every line change reads the register first.
    if (a.write) blindWrites += !previous || previous->write || previous->index != a.index;
    previous = &a;
    if (a.write && a.index == 13) {
      rises += !(clock & 1) && (a.value & 1);
      falls += (clock & 1) && !(a.value & 1);
      clock = a.value;
    } else if (a.write && a.index == 15) {
      select = a.value;
    } else if (!a.write && a.index == 30) {
      ++samples;
      badSamples += !((clock & 1) && (select & 1));
    }
  }
  EXPECT_EQ(rises, 33);
  EXPECT_EQ(falls, 33);
  EXPECT_EQ(samples, 32);
  EXPECT_EQ(badSamples, 0);
  EXPECT_EQ(blindWrites, 0);
  EXPECT_EQ(sim::PeekRegister(13), 0xF0u);  // bit0 and bit1 left at 0
  EXPECT_EQ(sim::PeekRegister(15), 0xF0u);  // bit0 and bit2 left at 0
}

}  // namespace
