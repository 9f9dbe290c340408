// The clock synthesizer: the choice of table entry, the bits on clock_synth, and the table
// itself checked against the simulated synthesizer's decoder.
#include <chrono>
#include <cmath>
#include <limits>
#include <string>

#include "clocks/clock_table.h"
#include "tests/test_support.h"

namespace {

using namespace testsupport;

constexpr int kDelay = 1;
constexpr int kSynth = 22;

constexpr const char* kInvalid = "Invalid frequency, using 500 KHz!\n";

// The accesses that send these bits on clock_synth, in time order: one write, eight delay reads.
Accesses BitAccesses(const std::string& timeOrder) {
  Accesses a;
  for (char c : timeOrder) {
    a.push_back(W(kSynth, c == '1' ? 1 : 0));
    for (int i = 0; i < 8; ++i) a.push_back(R(kDelay, 0));
  }
  return a;
}

// The 22 word bits as they went out on clock_synth, put back into the table's order.
std::string WordSent(const Accesses& got) {
  std::string bits;
  for (const sim::Access& a : got) {
    if (a.write && a.index == kSynth) bits += a.value ? '1' : '0';
  }
  if (bits.size() != 64) return "(" + std::to_string(bits.size()) + " bits)";
  std::string word = bits.substr(14, 22);
  return std::string(word.rbegin(), word.rend());
}

using ClockSynthTest = BoardTest;

TEST_F(ClockSynthTest, SetClockChoosesTheLargestEntryNotAbove) {
  struct Case {
    double requested;
    int entry;
    bool invalid;
  };
  const Case cases[] = {
      {33.0, 41, false}, {0.75, 0, false},  {100.0, 97, false}, {90.5, 97, false},
      {25.0, 34, false}, {95.0, 97, false}, {66.0, 73, false},  {0.5, 0, false},
      {1.0, 1, false},   {0.99, 0, false},  {89.999, 96, false}, {0.25, 0, true},
      {100.5, 0, true},  {-3.0, 0, true},   {0.4999, 0, true},  {90.0, 97, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.requested);
    Accesses got;
    bool result = false;
    const std::string out =
        Stdout([&] { got = Record([&] { result = board->SetClock(ClockSpec{c.requested, 0}); }); });
    EXPECT_TRUE(result);
    EXPECT_EQ(out, c.invalid ? kInvalid : "");
    EXPECT_EQ(board->currentFrequency, kClockTable[c.entry].mhz);
    EXPECT_EQ(board->requestedFrequency, c.requested);
    EXPECT_EQ(WordSent(got), kClockTable[c.entry].bits);
    EXPECT_EQ(sim::ClockFrequency(), kClockTable[c.entry].mhz);
  }
}

TEST_F(ClockSynthTest, AProgrammingIsSixtyFourBitsInTimeOrder) {
  Accesses got;
  const auto start = std::chrono::steady_clock::now();
  Stdout([&] { got = Record([&] { board->SetClock(ClockSpec{0.5, 0}); }); });
  const auto took = std::chrono::steady_clock::now() - start;
  const std::string timeOrder = std::string("10110000") + "011110" +
                                "0000101100011101011010" +  // 0101101011100011010000 reversed
                                "00110000" + "011110" + "00010000" + "011110";
  ASSERT_EQ(timeOrder.size(), 64u);
  EXPECT_EQ(got, BitAccesses(timeOrder));
  EXPECT_GE(took, std::chrono::milliseconds(10));  // the pause before the last command
}

TEST_F(ClockSynthTest, ARepeatedFrequencySendsNothing) {
  Stdout([&] { board->SetClock(ClockSpec{25.0, 0}); });
  Accesses got;
  EXPECT_EQ(Stdout([&] { got = Record([&] { board->SetClock(ClockSpec{25.0, 0}); }); }), "");
  EXPECT_EQ(got, Accesses{});

  // The same holds for an out-of-range request: it is remembered as given.
  EXPECT_EQ(Stdout([&] { board->SetClock(ClockSpec{0.25, 0}); }), kInvalid);
  EXPECT_EQ(Stdout([&] { got = Record([&] { board->SetClock(ClockSpec{0.25, 0}); }); }), "");
  EXPECT_EQ(got, Accesses{});
  EXPECT_EQ(board->requestedFrequency, 0.25);
  EXPECT_EQ(board->currentFrequency, 0.5);
}

TEST_F(ClockSynthTest, ZeroOnANewBoardAndNaNSendNothing) {
  for (double mhz : {0.0, std::numeric_limits<double>::quiet_NaN()}) {
    SCOPED_TRACE(mhz);
    Accesses got;
    EXPECT_EQ(Stdout([&] { got = Record([&] { EXPECT_TRUE(board->SetClock(ClockSpec{mhz, 0})); }); }), "");
    EXPECT_EQ(got, Accesses{});
    EXPECT_EQ(board->requestedFrequency, 0.0);
    EXPECT_EQ(board->currentFrequency, 0.0);
  }
}

TEST_F(ClockSynthTest, StepsStartAStepWhetherOrNotTheSynthesizerIsProgrammed) {
  Stdout([&] { board->SetClock(ClockSpec{25.0, 0}); });
  sim::PokeRegister(20, 0x4);
  EXPECT_EQ(Record([&] { board->SetClock(ClockSpec{25.0, 100}); }),
            (Accesses{R(20, 0x4), W(20, 0x3), W(21, 100)}));

  // With a new frequency the step follows the programming.
  sim::PokeRegister(20, 0x4);
  const std::uint64_t before = sim::CyclesStepped();
  const Accesses got = Record([&] { board->SetClock(ClockSpec{33.0, 7}); });
  ASSERT_EQ(got.size(), 64u * 9 + 3);
  EXPECT_EQ(Accesses(got.end() - 3, got.end()), (Accesses{R(20, 0x4), W(20, 0x3), W(21, 7)}));
  EXPECT_EQ(sim::CyclesStepped() - before, 7u);

  for (std::int32_t steps : {0, -1, -100}) {
    SCOPED_TRACE(steps);
    EXPECT_EQ(Record([&] { board->SetClock(ClockSpec{33.0, steps}); }), Accesses{});
  }
}

TEST_F(ClockSynthTest, ShiftClockBitsSendsTheLastCharacterFirst) {
  EXPECT_EQ(Record([&] { board->ShiftClockBits("0x1"); }), BitAccesses("110"));
  EXPECT_EQ(Record([&] { board->ShiftClockBits("1000"); }), BitAccesses("0001"));
  EXPECT_EQ(Record([&] { board->ShiftClockBits(""); }), Accesses{});
}

TEST_F(ClockSynthTest, GetClockReportsTheProgrammedFrequencyAndNoSteps) {
  Stdout([&] { board->SetClock(ClockSpec{33.0, 5}); });
  ClockSpec clock{-1.0, -1};
  Accesses got;
  bool result = false;
  got = Record([&] { result = board->GetClock(clock); });
  EXPECT_TRUE(result);
  EXPECT_EQ(got, Accesses{});
  EXPECT_EQ(clock.frequency, 32.0);
  EXPECT_EQ(clock.steps, 0);
}

TEST(ClockTable, AscendsAndEndsWith999) {
  for (int i = 1; i < kClockTableSize; ++i) EXPECT_LT(kClockTable[i - 1].mhz, kClockTable[i].mhz) << i;
  EXPECT_EQ(kClockTable[0].mhz, 0.5);
  EXPECT_EQ(kClockTable[97].mhz, 90.0);
  EXPECT_EQ(kClockTable[98].mhz, 999.0);
  EXPECT_STREQ(kClockTable[98].bits, "0000000000000000000000");
  for (int i = 0; i < kClockTableSize; ++i) {
    const std::string bits = kClockTable[i].bits;
    EXPECT_EQ(bits.size(), 22u) << i;
    EXPECT_EQ(bits.find_first_not_of("01"), std::string::npos) << i;
  }
}

// The simulated synthesizer decodes the frequency fields of the word (P, M, Q) from the bits on
// the line; every settable entry must come out at its own frequency. Most words hit it exactly;
// those of 31, 49, 63 and 81 MHz come within 0.11%. One wrong bit in P, M or Q moves the output
// by far more than the 0.2% allowed here.
TEST_F(ClockSynthTest, EveryEntryDecodesToItsFrequency) {
  for (int i = 0; i < 98; ++i) {
    const double mhz = kClockTable[i].mhz;
    SCOPED_TRACE(std::to_string(i) + ": " + std::to_string(mhz) + " MHz");
    Stdout([&] { board->SetClock(ClockSpec{mhz, 0}); });
    EXPECT_EQ(board->currentFrequency, mhz);
    EXPECT_NEAR(sim::ClockFrequency(), mhz, mhz * 2e-3);
  }
}

}  // namespace
