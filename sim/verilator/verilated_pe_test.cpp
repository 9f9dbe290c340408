// The Verilog adapter on the board: the probe design (probe.v) loaded from its shared object,
// commanded through FIFO A1 and answering on B1. Its streams, memory ports, interrupt and
// handshake lines; the clock's edges from reset; GTS; $finish and $stop; the VCD file and its
// time base; the design's signals in the board's trace; refusals of args; and that a run
// repeats byte for byte.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/test_support.h"
#include "tools/bitgen/bitstream_maker.h"

namespace {

using namespace testsupport;

constexpr int kA1 = 1, kB1 = 5;
enum Op { kWrite = 1, kRead = 2, kAdd = 3, kInterrupt = 4, kEdges = 5, kFinish = 6, kStop = 7 };
enum WhichBank { kBank0 = 0, kBank3 = 1 };

std::uint64_t Command(Op op, WhichBank bank = kBank0, std::uint32_t address = 0, std::uint32_t word = 0) {
  return std::uint64_t{static_cast<std::uint32_t>(op)} << 60 | std::uint64_t{static_cast<std::uint32_t>(bank)} << 56 |
         std::uint64_t{address} << 32 | word;
}

// Word `offset` of bank `bank` beside PE pe, in the memory window itself.
std::uint32_t& Word(int pe, int bank, std::uint32_t offset) {
  static constexpr int kFirstBank[3] = {1, 3, 7};  // in MiB from the window's start
  return reinterpret_cast<std::uint32_t*>(sim::PeMemory() + (kFirstBank[pe] + bank) * 0x100000)[offset];
}

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The value changes of one signal of a VCD file: (time, value) in the order written, and
// whether the times ever went back.
struct Trace {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> changes;
  bool timesIncrease = true;
  std::string timescale;
};

Trace ReadTrace(const std::string& text, const std::string& signal) {
  Trace t;
  std::istringstream in(text);
  std::string line, id;
  std::uint64_t now = 0;
  bool timed = false;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string s; words >> s;) w.push_back(s);
    if (w.empty()) continue;
    if (w[0] == "$timescale" && w.size() > 1) t.timescale = w[1];
    if (w[0] == "$var" && w.size() > 4 && w[4] == signal) id = w[3];
    if (w[0][0] == '#') {
      const std::uint64_t time = std::stoull(w[0].substr(1));
      if (timed && time <= now) t.timesIncrease = false;
      now = time;
      timed = true;
    }
    if (!id.empty() && w[0][0] == 'b' && w.size() == 2 && w[1] == id) {
      t.changes.push_back({now, std::stoull(w[0].substr(1), nullptr, 2)});
    }
  }
  return t;
}

class VerilatedPeTest : public BoardTest {
 protected:
  bool Attach(int pe, const std::string& args, std::string& error) {
    return sim::AttachModelFile(pe, VUDOR1_PROBE_MODEL, args, error);
  }

  TempDir files;

  // The probe in PE pe's socket (0 or 1), the board configured as a host program does it, the
  // clock stopped at 25 MHz and the probe just out of reset. The board's FIFOs work while X0
  // holds a configuration: X0 is always configured.
  void Start(int pe, const std::string& args = "") {
    std::string error;
    ASSERT_TRUE(Attach(pe, args, error)) << error;
    auto file = [&](bitgen::Part part, const char* name) {
      bitgen::StreamOptions options;
      options.part = part;
      return files.Write(name, bitgen::BitFile(bitgen::MakeStream(options), false));
    };
    const std::string x0 = file(bitgen::Part::kX0, "x0.bit"), x1 = file(bitgen::Part::kX1, "x1.bit");
    Stdout([&] { board->ConfigureBoard(x0.c_str(), pe == 1 ? x1.c_str() : nullptr, nullptr, 25.0); });
    ASSERT_TRUE(sim::IsConfigured(pe));
    board->StopClocks();
    board->SetGSR(1 << pe, true);
    board->SetGSR(1 << pe, false);
  }

  void Send(std::uint64_t command) {
    const std::uint32_t item[2] = {static_cast<std::uint32_t>(command >> 32), static_cast<std::uint32_t>(command)};
    ASSERT_TRUE(board->EnqueueNoWait(item, 8, kA1));
  }

  std::vector<std::uint64_t> Answers() {
    std::vector<std::uint64_t> answers;
    while (!board->IsFifoEmpty(kB1)) {
      std::uint32_t item[2] = {};
      board->DequeueNoWait(item, 8, kB1);
      answers.push_back(std::uint64_t{item[0]} << 32 | item[1]);
    }
    return answers;
  }
};

TEST_F(VerilatedPeTest, MemoryPortsReadAndWriteTheBanksBesideThePe) {
  Start(1);
  Word(1, 0, 5) = 100;
  Word(1, 3, 0x3FFFF) = 7;
  Send(Command(kRead, kBank0, 5));
  Send(Command(kWrite, kBank3, 9, 0xABCD));
  Send(Command(kRead, kBank3, 9));
  Send(Command(kAdd, kBank3, 0x3FFFF, 5));  // a write to the word read at the edge before
  Send(Command(kAdd, kBank0, 5, 1));
  Send(Command(kRead, kBank0, 0));
  ASSERT_TRUE(board->Step(100));
  EXPECT_EQ(Answers(), (std::vector<std::uint64_t>{100, 0xABCD, 12, 101, 0}));
  EXPECT_EQ(Word(1, 3, 9), 0xABCDu);
  EXPECT_EQ(Word(1, 3, 0x3FFFF), 12u);
  EXPECT_EQ(Word(1, 0, 5), 101u);

  // Words the host changed between two steps: the design's idle address is 0.
  Word(1, 0, 0) = 42;
  Send(Command(kRead, kBank0, 0));
  ASSERT_TRUE(board->Step(100));
  EXPECT_EQ(Answers(), (std::vector<std::uint64_t>{42}));
}

TEST_F(VerilatedPeTest, ABankThePeLacksReadsZeroAndKeepsNoWrite) {
  Start(0);  // X0: banks 0 and 1
  Word(0, 0, 3) = 9;
  Send(Command(kWrite, kBank3, 3, 5));
  Send(Command(kRead, kBank3, 3));
  Send(Command(kRead, kBank0, 3));
  ASSERT_TRUE(board->Step(100));
  EXPECT_EQ(Answers(), (std::vector<std::uint64_t>{0, 9}));
}

TEST_F(VerilatedPeTest, TheDesignCountsEveryEdgeSinceReset) {
  Start(1);
  for (std::int32_t cycles : {1, 37, 1000, 123457}) {
    SCOPED_TRACE(cycles);
    board->SetGSR(kPeX1, true);
    board->SetGSR(kPeX1, false);
    ASSERT_TRUE(board->Step(cycles));
    Send(Command(kEdges));
    ASSERT_TRUE(board->Step(10));
    // The command is taken at the next edge and answers at the one after.
    EXPECT_EQ(Answers(), (std::vector<std::uint64_t>{static_cast<std::uint64_t>(cycles) + 1}));
  }
}

TEST_F(VerilatedPeTest, UnderGtsNothingMovesAndAfterItTheCommandRuns) {
  Start(1);
  board->SetGTS(kPeX1, true);
  Send(Command(kWrite, kBank0, 1, 55));
  Send(Command(kEdges));
  ASSERT_TRUE(board->Step(50));
  EXPECT_EQ(Word(1, 0, 1), 0u);
  EXPECT_TRUE(board->IsFifoEmpty(kB1));
  board->SetGTS(kPeX1, false);
  ASSERT_TRUE(board->Step(50));
  EXPECT_EQ(Word(1, 0, 1), 55u);
  // Taken at edge 51, run at 52; the second taken at 53, answered at 54.
  EXPECT_EQ(Answers(), (std::vector<std::uint64_t>{53}));
}

TEST_F(VerilatedPeTest, TheInterruptAndTheHandshakeLines) {
  Start(1);
  board->SetHandshake(kPeX1, 1, 1);  // the host drives line 0; the design answers on line 1
  ASSERT_TRUE(board->Step(1));
  EXPECT_EQ(board->GetHandshakeValue(kPeX1), 3u);
  board->SetHandshake(kPeX1, 1, 0);
  ASSERT_TRUE(board->Step(1));
  EXPECT_EQ(board->GetHandshakeValue(kPeX1), 0u);

  for (std::uint32_t status : {0x77u, 0x78u}) {  // each command a rising edge of irq
    Send(Command(kInterrupt, kBank0, 0, status));
    ASSERT_TRUE(board->Step(10));
    EXPECT_EQ(sim::PeekRegister(28), status);
  }
}

TEST_F(VerilatedPeTest, FinishAndStopEndTheDesignNotTheProcess) {
  Start(1);
  const std::pair<Op, const char*> cases[] = {{kFinish, ": Verilog $finish\n"}, {kStop, ": Verilog $stop\n"}};
  for (const auto& [op, message] : cases) {
    SCOPED_TRACE(message);
    const std::string out = Stdout([&] {
      Send(Command(op));
      Send(Command(kEdges));
      ASSERT_TRUE(board->Step(100));
    });
    EXPECT_NE(out.find(message), std::string::npos) << out;
    EXPECT_EQ(Answers(), std::vector<std::uint64_t>{});  // the design ended: no edge ran the second
    // A reset starts it again; the command waiting on the stream runs.
    board->SetGSR(kPeX1, true);
    board->SetGSR(kPeX1, false);
    ASSERT_TRUE(board->Step(10));
    EXPECT_EQ(Answers(), (std::vector<std::uint64_t>{1}));
  }
}

TEST_F(VerilatedPeTest, ArgsTheAdapterRefuses) {
  TempDir dir;
  struct Case {
    std::string args, error;
  };
  const Case cases[] = {
      {"trace=x.vcd", "PE 1: the model refused to start: unknown arguments \"trace=x.vcd\" (known: vcd=FILE)"},
      {"vcd=", "PE 1: the model refused to start: unknown arguments \"vcd=\" (known: vcd=FILE)"},
      {"vcd=" + dir.Path("none/p.vcd"),
       "PE 1: the model refused to start: cannot write the VCD file " + dir.Path("none/p.vcd")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    std::string error;
    EXPECT_FALSE(Attach(1, c.args, error));
    EXPECT_EQ(error, c.error);
  }
}

TEST_F(VerilatedPeTest, TheVcdFileHasTheDesignsSignalsInBoardTime) {
  TempDir dir;
  const std::string vcd = dir.Path("probe.vcd");
  Start(1, "vcd=" + vcd);
  const std::uint64_t stepStart = sim::VirtualTime();
  ASSERT_TRUE(board->Step(1000));
  const std::uint64_t now = sim::VirtualTime();
  sim::DetachModel(1);

  const Trace t = ReadTrace(Read(vcd), "edges");
  EXPECT_EQ(t.timescale, "1ns");
  EXPECT_TRUE(t.timesIncrease);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> step;  // the edges of the step
  for (const auto& c : t.changes) {
    if (c.first > stepStart * 1000) step.push_back(c);
  }
  ASSERT_EQ(step.size(), 1000u);
  // At 25 MHz an edge every 40 ns, inside the microseconds of the step's register accesses.
  for (std::size_t i = 0; i < step.size(); ++i) {
    EXPECT_EQ(step[i].second, i + 1);
    if (i) {
      EXPECT_EQ(step[i].first - step[i - 1].first, 40u) << i;
    }
  }
  EXPECT_LE(step.back().first, now * 1000);
}

TEST_F(VerilatedPeTest, TheDesignsSignalsAreInTheBoardsTraceInItsTime) {
  TempDir dir;
  for (const std::string& args : {std::string(), "vcd=" + dir.Path("probe.vcd")}) {  // with a file of its own too
    SCOPED_TRACE(args);
    const std::string path = dir.Path("board.vcd");
    sim::Reset();
    DropBoard();
    Stdout([&] { Stderr([&] { board = std::make_unique<Vudor1Board>(); }); });
    Start(1, args);  // declared when the model was made: a trace started later has them
    std::string error;
    ASSERT_TRUE(sim::TraceTo(path, {}, error)) << error;
    const std::uint64_t stepStart = sim::VirtualTime();
    ASSERT_TRUE(board->Step(1000));
    sim::StopTrace();

    const std::string text = Read(path);
    const std::size_t x1 = text.find("$scope module x1 $end"), model = text.find("$scope module model $end");
    EXPECT_LT(x1, model);  // vudor1.x1.model.probe.edges
    EXPECT_LT(model, text.find("$scope module probe $end"));
    EXPECT_LT(text.find("$scope module probe $end"), text.find("$scope module x2 $end"));
    const Trace t = ReadTrace(text, "edges");
    EXPECT_TRUE(t.timesIncrease);
    ASSERT_GE(t.changes.size(), 40u);
    EXPECT_EQ(t.changes.front().second, 0u);  // out of reset
    // Once an access, as the design stands after the batch of that access: 25 edges at 25 MHz.
    for (std::size_t i = 1; i < t.changes.size(); ++i) {
      EXPECT_EQ(t.changes[i].first % 1000, 0u) << i;
      EXPECT_GT(t.changes[i].first, stepStart * 1000) << i;
      EXPECT_LE(t.changes[i].second - t.changes[i - 1].second, 25u) << i;
    }
    EXPECT_EQ(t.changes.back().second, 1000u);
  }
}

TEST_F(VerilatedPeTest, AVcdFileIsCompleteWhenTheProcessEnds) {
  TempDir dir;
  const std::string vcd = dir.Path("exit.vcd");
  EXPECT_EXIT(
      {
        Start(1, "vcd=" + vcd);
        board->Step(3000);
        std::exit(0);  // the model still in its socket
      },
      testing::ExitedWithCode(0), "");
  const Trace t = ReadTrace(Read(vcd), "edges");
  ASSERT_FALSE(t.changes.empty());
  EXPECT_EQ(t.changes.back().second, 3000u);
}

TEST_F(VerilatedPeTest, TheSameProgramWritesTheSameAnswersAndTheSameVcdFile) {
  TempDir dir;
  auto run = [&](const std::string& vcd) {
    sim::Reset();
    DropBoard();
    Stdout([&] { Stderr([&] { board = std::make_unique<Vudor1Board>(); }); });
    Start(1, "vcd=" + vcd);
    std::vector<std::uint64_t> seen;
    for (std::uint32_t i = 0; i < 30; ++i) {
      Send(Command(static_cast<Op>(1 + i % 5), static_cast<WhichBank>(i % 2), i * 977, i * 0x01010101u));
      board->Step(static_cast<std::int32_t>(1 + i % 4));
      board->RunClocks();  // free running for a few accesses
      board->ReadRegisterWord(7);
      board->StopClocks();
      for (std::uint64_t a : Answers()) seen.push_back(a);
    }
    sim::DetachModel(1);
    return seen;
  };
  const std::vector<std::uint64_t> first = run(dir.Path("1.vcd"));
  const std::vector<std::uint64_t> second = run(dir.Path("2.vcd"));
  EXPECT_EQ(first, second);
  EXPECT_GT(first.size(), 10u);
  const std::string a = Read(dir.Path("1.vcd")), b = Read(dir.Path("2.vcd"));
  EXPECT_GT(a.size(), 1000u);
  EXPECT_TRUE(a == b);
}

}  // namespace
