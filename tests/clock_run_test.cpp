// Running, stopping and stepping the clocks; Sleep and BusDelay.
#include <chrono>
#include <functional>

#include "clocks/step_wait.h"
#include "tests/test_support.h"

namespace {

using namespace testsupport;

constexpr int kDelay = 1;
constexpr int kXnCtrl = 20;
constexpr int kClockCount = 21;
constexpr std::uint32_t kStepBusy = 0x100;

class ClockRunTest : public BoardTest {
 protected:
  // Starts a counted step long enough to keep step_busy set through any test, on a card back
  // at power-up (so that no earlier step still runs).
  void StartLongStep() {
    sim::Reset();
    ASSERT_TRUE(board->StartStep(100000000));
    ASSERT_NE(sim::PeekRegister(kXnCtrl) & kStepBusy, 0u);
  }
  void ProgramSynthesizer(double mhz) {
    if (mhz > 0.0) Stdout([&] { board->SetClock(ClockSpec{mhz, 0}); });
  }
};

TEST_F(ClockRunTest, InvalidClockMasksChangeNothing) {
  struct Case {
    bool run;
    std::int32_t mask;
    const char* message;
  };
  const Case cases[] = {
      {false, 8, "Stop:  Invalid clock value.\n"},
      {false, -1, "Stop:  Invalid clock value.\n"},
      {true, -1, "Run:  Invalid clock value.\n"},
      {true, 0x10, "Run:  Invalid clock value.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    bool result = true;
    Accesses got;
    EXPECT_EQ(Stdout([&] { got = Record([&] { result = c.run ? board->Run(c.mask) : board->Stop(c.mask); }); }),
              c.message);
    EXPECT_FALSE(result);
    EXPECT_EQ(got, Accesses{});
  }
}

// Each operation is one read and one write of xn_ctrl_reg; GSR and GTS bits pass through.
TEST_F(ClockRunTest, RunAndStopWriteTheirWords) {
  struct Case {
    const char* what;
    std::function<bool(BoardCore&)> op;
    std::uint32_t before, written;
  };
  const Case cases[] = {
      {"Stop(1) stops 0x1 and 0x8, keeps 0x2", [](BoardCore& b) { return b.Stop(1); }, 0x0000000F, 0x00000006},
      {"Stop(4) stops 0x1 and 0x8", [](BoardCore& b) { return b.Stop(4); }, 0x0000000F, 0x00000006},
      {"Stop(2) stops only 0x2", [](BoardCore& b) { return b.Stop(2); }, 0x0000000F, 0x0000000D},
      {"Stop(0) rewrites the word", [](BoardCore& b) { return b.Stop(0); }, 0x003F000B, 0x003F000B},
      {"Stop(7) keeps free_run and GSR", [](BoardCore& b) { return b.Stop(7); }, 0x0007000F, 0x00070004},
      {"StopClocks is Stop(3)", [](BoardCore& b) { return b.StopClocks(); }, 0x0020000F, 0x00200004},
      {"Run(0) sets only free_run", [](BoardCore& b) { return b.Run(0); }, 0x00000000, 0x00000004},
      {"Run(4) sets 0x8 and free_run", [](BoardCore& b) { return b.Run(4); }, 0x00000000, 0x0000000C},
      {"Run(1) leaves 0x8 as it was (set)", [](BoardCore& b) { return b.Run(1); }, 0x00000008, 0x0000000D},
      {"Run(1) leaves 0x8 as it was (clear)", [](BoardCore& b) { return b.Run(1); }, 0x00010000, 0x00010005},
      {"Run(2)", [](BoardCore& b) { return b.Run(2); }, 0x00000000, 0x00000006},
      {"Run(7)", [](BoardCore& b) { return b.Run(7); }, 0x00380000, 0x0038000F},
      {"RunClocks is Run(3)", [](BoardCore& b) { return b.RunClocks(); }, 0x00000000, 0x00000007},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::PokeRegister(kXnCtrl, c.before);
    bool result = false;
    EXPECT_EQ(Record([&] { result = c.op(*board); }),
              (Accesses{R(kXnCtrl, c.before), W(kXnCtrl, c.written)}));
    EXPECT_TRUE(result);
  }
}

TEST_F(ClockRunTest, StartStepWritesTheControlWordThenTheCount) {
  sim::PokeRegister(kXnCtrl, 0x4);
  bool result = false;
  EXPECT_EQ(Record([&] { result = board->StartStep(10); }),
            (Accesses{R(kXnCtrl, 0x4), W(kXnCtrl, 0x3), W(kClockCount, 10)}));
  EXPECT_TRUE(result);

  // clk4_run and the control lines are left as read; the count is written unchanged.
  while (BoardInternals(*board).xn_ctrl_reg.Fetch(BoardInternals(*board).xn_ctrl_reg.step_busy)) {
  }
  sim::PokeRegister(kXnCtrl, 0x0009000C);
  EXPECT_EQ(Record([&] { board->StartStep(-1); }),
            (Accesses{R(kXnCtrl, 0x0009000C), W(kXnCtrl, 0x0009000B), W(kClockCount, 0xFFFFFFFF)}));
  EXPECT_EQ(BoardInternals(*board).clock_count.shadow, 0xFFFFFFFFu);
}

// Refused only when clk2_run is set, free_run clear and step_busy set, all from one read.
TEST_F(ClockRunTest, StartStepRefusesWhileAPreviousStepRuns) {
  struct Case {
    std::uint32_t stored;  // what the card holds; step_busy comes from the running step
    bool refused;
  };
  const Case cases[] = {{0x002, true}, {0x003, true}, {0x006, false}, {0x000, false}, {0x004, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    StartLongStep();
    sim::PokeRegister(kXnCtrl, c.stored);
    const std::uint32_t read = c.stored | kStepBusy;
    bool result = !c.refused;
    Accesses got;
    const std::string out = Stdout([&] { got = Record([&] { result = board->StartStep(10); }); });
    EXPECT_EQ(result, !c.refused);
    if (c.refused) {
      EXPECT_EQ(out, "Step::Cannot set the clock counter: a previous step command is still running!\n");
      EXPECT_EQ(got, (Accesses{R(kXnCtrl, read)}));
      EXPECT_EQ(BoardInternals(*board).xn_ctrl_reg.shadow, read);
    } else {
      EXPECT_EQ(out, "");
      const std::uint32_t written = (read & ~0x4u) | 0x3u;
      EXPECT_EQ(got, (Accesses{R(kXnCtrl, read), W(kXnCtrl, written), W(kClockCount, 10)}));
    }
  }
}

TEST_F(ClockRunTest, StepRefusesLikeStartStep) {
  StartLongStep();
  bool result = true;
  Accesses got;
  EXPECT_EQ(Stdout([&] { got = Record([&] { result = board->Step(5); }); }),
            "Step::Cannot set the clock counter: a previous step command is still running!\n");
  EXPECT_FALSE(result);
  EXPECT_EQ(got, (Accesses{R(kXnCtrl, 0x103)}));
}

// After the two writes Step reads xn_ctrl_reg w times, then polls step_busy until it is clear.
// A one-cycle step has ended before the settle reads are over, so exactly one poll follows.
TEST_F(ClockRunTest, StepSettlesByTheFrequencyThenPolls) {
  struct Case {
    double mhz;  // 0: never programmed
    int settleReads;
  };
  const Case cases[] = {{0.0, 13}, {0.5, 41}, {1.0, 21}, {3.0, 7}, {20.0, 2}, {21.0, 1}, {90.0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mhz);
    ProgramSynthesizer(c.mhz);
    ASSERT_EQ(board->currentFrequency, c.mhz);
    sim::PokeRegister(kXnCtrl, 0x4);
    bool result = false;
    const Accesses got = Record([&] { result = board->Step(1); });
    EXPECT_TRUE(result);
    Accesses expected = {R(kXnCtrl, 0x4), W(kXnCtrl, 0x3), W(kClockCount, 1)};
    ASSERT_EQ(got.size(), expected.size() + c.settleReads + 1);
    EXPECT_EQ(Accesses(got.begin(), got.begin() + 3), expected);
    for (std::size_t i = 3; i < got.size(); ++i) {
      EXPECT_FALSE(got[i].write);
      EXPECT_EQ(got[i].index, kXnCtrl);
    }
    EXPECT_EQ(got.back(), R(kXnCtrl, 0x3));  // the poll sees step_busy clear
  }
}

TEST_F(ClockRunTest, CountedStepPollsUntilTheBoardHasDeliveredItsCycles) {
  ProgramSynthesizer(1.0);
  const std::uint64_t before = sim::CyclesStepped();
  bool result = false;
  const Accesses got = Record([&] { result = board->Step(1000); });
  EXPECT_TRUE(result);
  EXPECT_EQ(sim::CyclesStepped() - before, 1000u);
  EXPECT_EQ(sim::PeekRegister(kXnCtrl) & kStepBusy, 0u);

  // Three accesses start the step, 21 settle reads follow, then polls: busy until the last.
  ASSERT_GT(got.size(), 3u + 21u + 1u);
  EXPECT_EQ(got[2], W(kClockCount, 1000));
  for (std::size_t i = 3 + 21; i + 1 < got.size(); ++i) {
    EXPECT_EQ(got[i].index, kXnCtrl);
    EXPECT_NE(got[i].value & kStepBusy, 0u) << "poll " << i;
  }
  EXPECT_EQ(got.back().value & kStepBusy, 0u);
}

TEST_F(ClockRunTest, ZeroStepDeliversNothing) {
  const std::uint64_t before = sim::CyclesStepped();
  EXPECT_TRUE(board->Step(0));
  EXPECT_EQ(sim::CyclesStepped(), before);
}

// The step's duration at the programmed frequency, or at the slowest clock (0.5 MHz) when none
// was programmed, plus five seconds.
TEST(StepWait, IsTheStepsDurationPlusAGrace) {
  const struct {
    std::uint32_t cycles;
    double mhz;
    double seconds;
  } cases[] = {
      {0, 0.0, 5.0},
      {50000000, 0.0, 105.0},  // 100 s at the slowest clock
      {50000000, 0.5, 105.0},
      {1000000, 1.0, 6.0},
      {100000000, 100.0, 6.0},
      {0xFFFFFFFFu, 0.0, 8594.93459},  // a count of -1 is 2^32 - 1 cycles
      {0xFFFFFFFFu, 25.0, 176.7986918},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cycles << " cycles at " << c.mhz << " MHz");
    EXPECT_NEAR(StepWaitSeconds(c.cycles, c.mhz), c.seconds, 1e-6);
  }
}

TEST_F(ClockRunTest, BusDelayReadsWordOneOncePer150) {
  const struct {
    std::int32_t count;
    int reads;
  } cases[] = {{0, 0},    {-1, 0},     {-150, 0},   {-1000000, 0}, {1, 1},  {150, 1}, {151, 2},
               {300, 2},  {301, 3},    {1000, 7},   {1200, 8},     {5000, 34}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    std::int32_t sum = -1;
    const Accesses got = Record([&] { sum = board->BusDelay(c.count); });
    EXPECT_EQ(got, Accesses(static_cast<std::size_t>(c.reads), R(kDelay, 0)));
    EXPECT_EQ(sum, 0);  // the simulated delay word reads 0
  }
}

TEST_F(ClockRunTest, SleepWaitsWithoutTouchingTheBoard) {
  std::int32_t result = -1;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Record([&] { result = board->Sleep(10); }), Accesses{});
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(result, 0);
  EXPECT_GE(waited, std::chrono::milliseconds(10));
  EXPECT_EQ(board->Sleep(0), 0);
}

}  // namespace
