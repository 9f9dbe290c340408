// Stress on the FIFO paths a model serves: the same seed gives the same run, the host sees the
// same items with and without it, a model that takes an item it has not been offered at this
// edge goes wrong under it, the stalls it refuses, and where the seed in force is named.
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "sim/include/vudor1_pe_model.h"
#include "tests/test_support.h"

namespace {

using namespace testsupport;

constexpr int kIn = 0;   // A0
constexpr int kOut = 4;  // B0

// A running sum of the items of A0, one a cycle, each sum offered on B0 until there is room.
// Careful, it takes an item only at an edge that offers one. Careless, it counts the items it
// saw waiting once and takes that many at the edges after, offered or not.
struct Summer {
  vudor1_pe* pe = nullptr;
  const vudor1_pe_pins* pins = nullptr;
  bool careless = false;
  std::uint64_t sum = 0, out = 0, item = 0;
  bool holding = false;
  int seen = 0;  // careless: items it believes are waiting

  void Edge() {
    if (holding && pins->fifo_put(pe, kOut, out)) holding = false;
    if (holding) return;
    if (careless) {
      if (seen == 0) seen = pins->fifo_waiting(pe, kIn);
      if (seen == 0) return;
      --seen;
      pins->fifo_take(pe, kIn, &item);  // whatever it answers
    } else if (!pins->fifo_take(pe, kIn, &item)) {
      return;
    }
    sum += item;
    out = sum;
    holding = true;
  }
};

Summer summer;

vudor1_pe_model SummerTable() {
  vudor1_pe_model m{};
  m.abi = VUDOR1_PE_MODEL_ABI;
  m.name = "summer";
  m.fifos = 1u << kIn | 1u << kOut;
  m.fifo_depth = 16;
  m.create = [](vudor1_pe* pe, const vudor1_pe_pins* pins, const char* args, char*, std::size_t) -> void* {
    summer = Summer{};
    summer.pe = pe;
    summer.pins = pins;
    summer.careless = std::string(args) == "careless";
    return &summer;
  };
  m.destroy = [](void*) {};
  m.reset = [](void* self) {
    Summer& s = *static_cast<Summer*>(self);
    const bool careless = s.careless;
    s = Summer{s.pe, s.pins, careless};
  };
  m.clock = [](void* self, std::uint64_t n) {
    for (std::uint64_t i = 0; i < n; ++i) static_cast<Summer*>(self)->Edge();
  };
  return m;
}

class FifoStressTest : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    table = SummerTable();
  }
  void TearDown() override {
    sim::DetachModel(0);
    BoardTest::TearDown();
  }

  // What the host sees of a run: after each step, whether A0 was full and B0 empty, and every
  // sum it read, in order; with stress(seed, stall) in force from the start.
  struct Run {
    std::vector<int> flags;
    std::vector<std::uint64_t> sums;
  };
  Run Sums(std::uint64_t seed, double stall, const std::string& args = "") {
    sim::Reset();
    DropBoard();
    Stdout([&] { Stderr([&] { board = std::make_unique<Vudor1Board>(); }); });
    EXPECT_TRUE(sim::Stress(seed, stall));
    std::string error;
    EXPECT_TRUE(sim::AttachModel(0, &table, args, error)) << error;
    EXPECT_TRUE(ConfigureWellFormed(*board, 0));
    board->SetGSR(kPeX0, false);
    Run run;
    std::uint32_t next = 1;
    for (int round = 0; round < 200 && run.sums.size() < 40; ++round) {
      while (next <= 40 && !board->IsFifoFull(kIn)) {
        const std::uint32_t item[2] = {0, next++};
        board->EnqueueNoWait(item, 8, kIn);
      }
      board->Step(3);
      run.flags.push_back(board->IsFifoFull(kIn) | board->IsFifoEmpty(kOut) << 1);
      while (!board->IsFifoEmpty(kOut)) {
        std::uint32_t back[2] = {};
        board->DequeueNoWait(back, 8, kOut);
        run.sums.push_back(std::uint64_t{back[0]} << 32 | back[1]);
      }
    }
    return run;
  }

  static std::vector<std::uint64_t> Expected() {
    std::vector<std::uint64_t> s;
    for (std::uint64_t i = 1; i <= 40; ++i) s.push_back(i * (i + 1) / 2);
    return s;
  }

  vudor1_pe_model table;
};

TEST_F(FifoStressTest, TheSameSeedGivesTheSameRunAndTheHostTheSameItems) {
  const Run plain = Sums(0, 0.0);
  ASSERT_EQ(plain.sums, Expected());
  for (std::uint64_t seed : {1ull, 2ull, 0x5EEDull}) {
    SCOPED_TRACE(seed);
    const Run first = Sums(seed, 0.5), again = Sums(seed, 0.5);
    EXPECT_EQ(first.sums, Expected());
    EXPECT_EQ(first.flags, again.flags);
    EXPECT_NE(first.flags, plain.flags) << "half the edges stalled: the timing differs";
    EXPECT_NE(first.flags, Sums(seed + 1, 0.5).flags);
  }
  EXPECT_EQ(Sums(9, 0.0).flags, plain.flags) << "stall 0 stalls nothing";
}

TEST_F(FifoStressTest, AModelThatTakesAnItemNotOfferedGoesWrongUnderStress) {
  EXPECT_EQ(Sums(0, 0.0, "careless").sums, Expected()) << "without stress it gets by";
  for (std::uint64_t seed : {1ull, 2ull, 3ull}) {
    EXPECT_NE(Sums(seed, 0.3, "careless").sums, Expected()) << seed;
  }
}

TEST_F(FifoStressTest, StallsOutsideZeroToOneAreRefusedAndChangeNothing) {
  ASSERT_TRUE(sim::Stress(7, 0.25));
  for (double stall : {-0.1, 1.0, 2.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
    EXPECT_FALSE(sim::Stress(1, stall)) << stall;
  }
  EXPECT_EQ(sim::StressText(), "stress: seed 7, stall 0.25");
}

TEST_F(FifoStressTest, TheSeedInForceIsNamed) {
  struct Case {
    std::uint64_t seed;
    double stall;
    const char* text;
  };
  for (const Case& c : {Case{0, 0.0, "stress: off"}, Case{42, 0.3, "stress: seed 42, stall 0.3"},
                        Case{~0ull, 0.1, "stress: seed -1, stall 0.1"}, Case{0, 0.5, "stress: seed 0, stall 0.5"}}) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(sim::Stress(c.seed, c.stall));
    EXPECT_EQ(sim::StressText(), c.text);
    TempDir dir;
    const std::string path = dir.Path("board.vcd");
    std::string error;
    ASSERT_TRUE(sim::TraceTo(path, {}, error)) << error;
    sim::StopTrace();
    std::ifstream in(path, std::ios::binary);
    const std::string vcd((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string line = "$version javatv1, the simulated Vudor1 board $end\n";
    if (c.seed == 0 && c.stall == 0.0) {
      EXPECT_EQ(vcd.compare(0, line.size(), line), 0);
      EXPECT_EQ(vcd.find("stress"), std::string::npos);
    } else {
      const std::string header = line + "$comment " + c.text + " $end\n";
      EXPECT_EQ(vcd.compare(0, header.size(), header), 0) << vcd.substr(0, 200);
    }
  }
  sim::Reset();
  EXPECT_EQ(sim::StressText(), "stress: off") << "reset turns it off";
}

}  // namespace
