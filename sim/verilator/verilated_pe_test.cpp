// The Verilog adapter on the board: the probe design (probe.v) loaded from its shared object,
// commanded through FIFO A1 and answering on B1. Its streams, memory ports, interrupt and
// handshake lines; the clock's edges from reset; GTS; $finish and $stop; a design that fails
// (failing.v) and a VCD file that cannot be written, neither of which ends the process; a design
// that changes the item it offers, which stress shows (fickle.v); the VCD file and its time base; the design's signals in the board's trace; refusals
// of args; that a run repeats byte for byte; and coverage, of accumulate (examples/) and of the
// probe with each kind alone, read back as text and by verilator_coverage.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/test_support.h"
#include "tools/bitgen/bitstream_maker.h"

namespace {

using namespace testsupport;

constexpr int kA0 = 0, kA1 = 1, kB0 = 4, kB1 = 5;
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

// The changes of `signal`: its dotted path below the file's scopes ("vudor1.x1.model.pulse.blip"), or
// its own name alone (the last variable of that name).
Trace ReadTrace(const std::string& text, const std::string& signal) {
  Trace t;
  std::istringstream in(text);
  std::string line, id;
  std::vector<std::string> scopes;
  std::uint64_t now = 0;
  bool timed = false;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string s; words >> s;) w.push_back(s);
    if (w.empty()) continue;
    if (w[0] == "$timescale" && w.size() > 1) t.timescale = w[1];
    if (w[0] == "$scope" && w.size() > 2) scopes.push_back(w[2]);
    if (w[0] == "$upscope" && !scopes.empty()) scopes.pop_back();
    if (w[0] == "$var" && w.size() > 4) {
      std::string path;
      for (const std::string& s : scopes) path += s + ".";
      if (w[4] == signal || path + w[4] == signal) id = w[3];
    }
    if (w[0][0] == '#') {
      const std::uint64_t time = std::stoull(w[0].substr(1));
      if (timed && time <= now) t.timesIncrease = false;
      now = time;
      timed = true;
    }
    if (id.empty()) continue;
    if (w[0][0] == 'b' && w.size() == 2 && w[1] == id) {
      t.changes.push_back({now, std::stoull(w[0].substr(1), nullptr, 2)});
    } else if (w.size() == 1 && (w[0][0] == '0' || w[0][0] == '1') && w[0].substr(1) == id) {
      t.changes.push_back({now, static_cast<std::uint64_t>(w[0][0] - '0')});
    }
  }
  return t;
}

// The times at which a 1-bit signal rose.
std::vector<std::uint64_t> Rises(const Trace& t) {
  std::vector<std::uint64_t> rises;
  std::uint64_t last = 0;
  for (const auto& c : t.changes) {
    if (c.second == 1 && last == 0) rises.push_back(c.first);
    last = c.second;
  }
  return rises;
}

// A point of a coverage file, Verilator's text: C '<keys and values>' count, each key after
// \1 and its value after \2. page is the kind and the module (v_toggle/accumulate), name the
// point's ("o": the signal of a toggle point).
struct CoveragePoint {
  std::string page, name;
  std::uint64_t count = 0;
};

std::vector<CoveragePoint> ReadCoverage(const std::string& text) {
  std::vector<CoveragePoint> points;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const std::size_t end = line.rfind("' ");
    if (line.rfind("C '", 0) != 0 || end == std::string::npos) continue;
    CoveragePoint p;
    p.count = std::stoull(line.substr(end + 2));
    std::istringstream fields(line.substr(3, end - 3));
    for (std::string field; std::getline(fields, field, '\1');) {
      const std::size_t at = field.find('\2');
      if (at == std::string::npos) continue;
      const std::string key = field.substr(0, at), value = field.substr(at + 1);
      if (key == "page") p.page = value;
      if (key == "o") p.name = value;
    }
    points.push_back(p);
  }
  return points;
}

// The toggles of each signal bit ("a0_in_data[5]") in a coverage file.
std::map<std::string, std::uint64_t> Toggles(const std::string& text) {
  std::map<std::string, std::uint64_t> toggles;
  for (const CoveragePoint& p : ReadCoverage(text)) {
    if (p.page.rfind("v_toggle/", 0) == 0) toggles[p.name] = p.count;
  }
  return toggles;
}

// The first line of text, with its newline.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n') + 1); }

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

class VerilatedPeTest : public BoardTest {
 protected:
  bool Attach(int pe, const std::string& args, std::string& error, const char* model = VUDOR1_PROBE_MODEL) {
    return sim::AttachModelFile(pe, model, args, error);
  }

  TempDir files;

  // A model in the socket of each PE of `pes` (bit n for PE n; X0 always holds a configuration,
  // for the board's FIFOs), the board configured as a host program does it, the clock stopped
  // at 25 MHz and the models just out of reset.
  void StartAll(int pes, const char* model, const std::string& args = "", double mhz = 25.0) {
    for (int pe = 0; pe < 3; ++pe) {
      std::string error;
      if (pes >> pe & 1) {
        ASSERT_TRUE(Attach(pe, args, error, model)) << error;
      }
    }
    auto file = [&](bitgen::Part part, const char* name) {
      bitgen::StreamOptions options;
      options.part = part;
      return files.Write(name, bitgen::BitFile(bitgen::MakeStream(options), false));
    };
    const std::string x0 = file(bitgen::Part::kX0, "x0.bit"), x1 = file(bitgen::Part::kX1, "x1.bit");
    Stdout([&] {
      board->ConfigureBoard(x0.c_str(), pes & 2 ? x1.c_str() : nullptr, pes & 4 ? x1.c_str() : nullptr, mhz);
    });
    for (int pe = 0; pe < 3; ++pe) {
      if (pes >> pe & 1) {
        ASSERT_TRUE(sim::IsConfigured(pe));
      }
    }
    board->StopClocks();
    board->SetGSR(pes, true);
    board->SetGSR(pes, false);
  }

  // The probe in PE pe's socket (0 or 1).
  void Start(int pe, const std::string& args = "") { StartAll(1 << pe, VUDOR1_PROBE_MODEL, args); }

  // A new board on a card back at power-up, for a run of its own.
  void NewBoard() {
    sim::Reset();
    DropBoard();
    Stdout([&] { Stderr([&] { board = std::make_unique<Vudor1Board>(); }); });
  }

  void Send(std::uint64_t command, int fifo = kA1) {
    const std::uint32_t item[2] = {static_cast<std::uint32_t>(command >> 32), static_cast<std::uint32_t>(command)};
    ASSERT_TRUE(board->EnqueueNoWait(item, 8, fifo));
  }

  std::vector<std::uint64_t> Answers(int fifo = kB1) {
    std::vector<std::uint64_t> answers;
    while (!board->IsFifoEmpty(fifo)) {
      std::uint32_t item[2] = {};
      board->DequeueNoWait(item, 8, fifo);
      answers.push_back(std::uint64_t{item[0]} << 32 | item[1]);
    }
    return answers;
  }

  // accumulate, built with coverage, in X0 with `args`: the items into A0, the running sums
  // out of B0. The model stays in its socket.
  std::vector<std::uint64_t> Accumulate(const std::vector<std::uint64_t>& items, const std::string& args) {
    StartAll(1, VUDOR1_ACCUMULATE_COV_MODEL, args);
    for (std::uint64_t item : items) Send(item, kA0);
    EXPECT_TRUE(board->Step(50));
    return Answers(kB0);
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

// fickle.v changes the sum it offers before B0 takes it: with room at every edge its sums are
// right; stress, which withholds B0's room at some edges, loses some of them at every seed.
TEST_F(VerilatedPeTest, StressShowsADesignThatChangesAnItemBeforeItIsTaken) {
  auto sums = [&](std::uint64_t seed, double stall) {
    NewBoard();
    EXPECT_TRUE(sim::Stress(seed, stall));
    StartAll(1, VUDOR1_FICKLE_MODEL);
    std::vector<std::uint64_t> got;
    std::uint64_t next = 1;
    for (int round = 0; round < 200 && next <= 40; ++round) {
      while (next <= 40 && !board->IsFifoFull(kA0)) Send(next++, kA0);
      EXPECT_TRUE(board->Step(3));
      for (std::uint64_t sum : Answers(kB0)) got.push_back(sum);
    }
    EXPECT_TRUE(board->Step(50));
    for (std::uint64_t sum : Answers(kB0)) got.push_back(sum);
    sim::Stress(0, 0.0);
    return got;
  };
  std::vector<std::uint64_t> expected;
  for (std::uint64_t i = 1; i <= 40; ++i) expected.push_back(i * (i + 1) / 2);
  EXPECT_EQ(sums(0, 0.0), expected) << "without stress it gets by";
  for (std::uint64_t seed : {1u, 2u, 0x5EEDu}) {
    const std::vector<std::uint64_t> got = sums(seed, 0.3);
    EXPECT_NE(got, expected) << "seed " << seed;
    EXPECT_EQ(got.back(), expected.back()) << "the last sum stands: only sums in between are lost";
  }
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
  struct Case {
    Op op;
    bool toStderr;
    const char *start, *end;
  };
  const Case cases[] = {{kFinish, false, "X1 model finished: ", ": Verilog $finish\n"},
                        {kStop, true, "X1 model failed: ", ": Verilog $stop\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.end);
    std::string out, err;
    err = Stderr([&] {
      out = Stdout([&] {
        Send(Command(c.op));
        Send(Command(kEdges));
        ASSERT_TRUE(board->Step(100));
      });
    });
    const std::string& said = c.toStderr ? err : out;
    EXPECT_EQ((c.toStderr ? out : err), "");
    // The board's line, with the place in probe.v Verilator gives.
    EXPECT_EQ(said.rfind(c.start, 0), 0u) << said;
    EXPECT_EQ(FirstLine(said), said);
    EXPECT_TRUE(EndsWith(said, c.end)) << said;
    EXPECT_NE(said.find("probe.v:"), std::string::npos) << said;
    EXPECT_EQ(Answers(), std::vector<std::uint64_t>{});  // the design ended: no edge ran the second
    // A reset starts it again; the command waiting on the stream runs.
    board->SetGSR(kPeX1, true);
    board->SetGSR(kPeX1, false);
    ASSERT_TRUE(board->Step(10));
    EXPECT_EQ(Answers(), (std::vector<std::uint64_t>{1}));
  }
}

// A design that fails stops as at $stop, with Verilator's message through the board's, and the
// process goes on: the same design in X2 keeps its edges, and a reset starts X1's again.
TEST_F(VerilatedPeTest, AFailingDesignStopsUntilItsPeIsResetAndTheOthersGoOn) {
  StartAll(kPeX1 | kPeX2, VUDOR1_FAILING_MODEL);
  // Line 1 as the PE drives it, after one more edge of the clock: whether it changed.
  auto beats = [&](int pe) {
    const std::uint32_t before = board->GetHandshakeValue(pe) & 2;
    EXPECT_TRUE(board->Step(1));
    return (board->GetHandshakeValue(pe) & 2) != before;
  };
  struct Case {
    std::uint32_t lines;
    const char* end;
  };
  const Case cases[] = {
      {1, ": Input combinational region did not converge.\n"},
      {2, ": Verilog $stop\n"},
      {3, ": Verilog $stop\n"},  // after Verilator's own line on standard output
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.end);
    EXPECT_TRUE(beats(kPeX1));
    const std::string err = Stderr([&] {
      Stdout([&] {
        board->SetHandshake(kPeX1, 3, c.lines);
        ASSERT_TRUE(board->Step(10));
      });
    });
    EXPECT_EQ(err.rfind("X1 model failed: ", 0), 0u) << err;
    EXPECT_EQ(FirstLine(err), err);
    EXPECT_TRUE(EndsWith(err, c.end)) << err;
    EXPECT_NE(err.find("failing.v:"), std::string::npos) << err;

    board->SetHandshake(kPeX1, 0, 0);
    EXPECT_FALSE(beats(kPeX1));  // no more edges, with the line let go of too
    EXPECT_FALSE(beats(kPeX1));
    EXPECT_TRUE(beats(kPeX2));
    EXPECT_TRUE(beats(kPeX2));
    board->SetGSR(kPeX1, true);
    board->SetGSR(kPeX1, false);
    EXPECT_TRUE(beats(kPeX1));
    EXPECT_TRUE(beats(kPeX1));
  }
  // DONE rising starts it again too.
  Stderr([&] {
    board->SetHandshake(kPeX2, 3, 2);
    ASSERT_TRUE(board->Step(10));
  });
  board->SetHandshake(kPeX2, 0, 0);
  EXPECT_FALSE(beats(kPeX2));
  ASSERT_TRUE(ConfigureWellFormed(*board, 2));
  board->SetGSR(kPeAll, false);
  board->SetGTS(kPeAll, false);
  EXPECT_TRUE(beats(kPeX2));
}

TEST_F(VerilatedPeTest, ADesignThatFailsAtOnceIsRefused) {
  std::string error;
  EXPECT_FALSE(Attach(1, "", error, VUDOR1_FAILS_AT_ONCE_MODEL));
  EXPECT_EQ(error.rfind("PE 1: the model refused to start: ", 0), 0u) << error;
  EXPECT_NE(error.find("failing.v:"), std::string::npos) << error;
  EXPECT_TRUE(EndsWith(error, ": Settle region did not converge.")) << error;
}

#if !defined(_WIN32)
// A VCD file that cannot grow (RLIMIT_FSIZE standing in for a full disk) ends there, and the
// design with it; a reset starts the design again without the file, and detaching it is safe.
TEST_F(VerilatedPeTest, AVcdFileThatCannotBeWrittenStopsTheDesignNotTheProcess) {
  TempDir dir;
  const std::string vcd = dir.Path("probe.vcd");
  Start(1, "vcd=" + vcd);
  FileSizeLimit limit(100000);
  std::string said = Stderr([&] { ASSERT_TRUE(board->Step(100000)); });
  EXPECT_EQ(said, "X1 model failed: the VCD file " + vcd + " could not be written (" + std::strerror(EFBIG) +
                      "); it ends here\n");
  Send(Command(kEdges));
  ASSERT_TRUE(board->Step(10));
  EXPECT_EQ(Answers(), std::vector<std::uint64_t>{});
  said = Stderr([&] {
    board->SetGSR(kPeX1, true);
    board->SetGSR(kPeX1, false);
    ASSERT_TRUE(board->Step(100000));
    EXPECT_EQ(Answers(), std::vector<std::uint64_t>{1});
    sim::DetachModel(1);
  });
  EXPECT_EQ(said, "");
}
#endif

TEST_F(VerilatedPeTest, ArgsTheAdapterRefuses) {
  TempDir dir;
  struct Case {
    std::string args, error;
    const char* model = VUDOR1_PROBE_MODEL;
  };
  const std::string kNoCoverage =
      "PE 1: the model refused to start: coverage=FILE needs a model built with coverage (VERILATOR_ARGS "
      "--coverage, --coverage-line, --coverage-toggle or --coverage-user)";
  const Case cases[] = {
      {"trace=x.vcd", "PE 1: the model refused to start: unknown arguments \"trace=x.vcd\" (known: vcd=FILE)"},
      {"vcd=", "PE 1: the model refused to start: unknown arguments \"vcd=\" (known: vcd=FILE)"},
      {"vcd=" + dir.Path("none/p.vcd"),
       "PE 1: the model refused to start: cannot write the VCD file " + dir.Path("none/p.vcd")},
      {"coverage=" + dir.Path("p.dat"), kNoCoverage},
      {"vcd=" + dir.Path("p.vcd") + ",coverage=" + dir.Path("p.dat"), kNoCoverage},
      // A model with coverage.
      {"trace=x.vcd",
       "PE 1: the model refused to start: unknown arguments \"trace=x.vcd\" (known: vcd=FILE, coverage=FILE, or "
       "both as vcd=FILE,coverage=FILE)",
       VUDOR1_PROBE_COV_USER_MODEL},
      {"coverage=a.dat,coverage=b.dat",
       "PE 1: the model refused to start: unknown arguments \"coverage=a.dat,coverage=b.dat\" (known: vcd=FILE, "
       "coverage=FILE, or both as vcd=FILE,coverage=FILE)",
       VUDOR1_PROBE_COV_USER_MODEL},
      {"coverage=" + dir.Path("none/p.dat"),
       "PE 1: the model refused to start: cannot write the coverage file " + dir.Path("none/p.dat"),
       VUDOR1_PROBE_COV_USER_MODEL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    std::string error;
    EXPECT_FALSE(Attach(1, c.args, error, c.model));
    EXPECT_EQ(error, c.error);
  }
  EXPECT_FALSE(std::ifstream(dir.Path("p.vcd")).good());  // refused before it made a file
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

// Also under stress, which clocks the design one edge per call of the model.
TEST_F(VerilatedPeTest, TheDesignsSignalsAreInTheBoardsTraceInItsTime) {
  TempDir dir;
  for (const bool stressed : {false, true})
  for (const std::string& args : {std::string(), "vcd=" + dir.Path("probe.vcd")}) {  // with a file of its own too
    SCOPED_TRACE(args + (stressed ? " under stress" : ""));
    const std::string path = dir.Path("board.vcd");
    NewBoard();
    if (stressed) sim::Stress(7, 0.3);
    Start(1, args);  // declared when the model was made: a trace started later has them
    std::string error;
    ASSERT_TRUE(sim::TraceTo(path, {}, error)) << error;
    ASSERT_TRUE(board->Step(1000));
    sim::StopTrace();

    const std::string text = Read(path);
    const std::size_t x1 = text.find("$scope module x1 $end"), model = text.find("$scope module model $end");
    EXPECT_LT(x1, model);  // vudor1.x1.model.probe.edges
    EXPECT_LT(model, text.find("$scope module probe $end"));
    EXPECT_LT(text.find("$scope module probe $end"), text.find("$scope module x2 $end"));
    const Trace t = ReadTrace(text, "vudor1.x1.model.probe.edges");
    EXPECT_TRUE(t.timesIncrease);
    const std::vector<std::uint64_t> rises = Rises(ReadTrace(text, "vudor1.clk"));
    ASSERT_EQ(rises.size(), 1000u);
    ASSERT_EQ(t.changes.size(), 1001u);
    EXPECT_EQ(t.changes.front().second, 0u);  // out of reset
    // The count of every rising edge at that edge of the board's clock.
    for (std::size_t i = 1; i < t.changes.size(); ++i) {
      EXPECT_EQ(t.changes[i].second, i) << i;
      EXPECT_EQ(t.changes[i].first, rises[i - 1]) << i;
    }
  }
}

// Without a trace the adapter gives the board no values; a trace started later, and one started
// again after another has ended, begins with the design as it stands then.
TEST_F(VerilatedPeTest, ATraceStartedLaterBeginsWithTheDesignAsItStands) {
  TempDir dir;
  Start(1);
  ASSERT_TRUE(board->Step(500));
  const std::int32_t untraced[] = {0, 20};  // cycles stepped before each trace, after the first 500
  std::uint64_t edges = 500;
  for (std::int32_t cycles : untraced) {
    if (cycles) {
      ASSERT_TRUE(board->Step(cycles));
    }
    edges += cycles;
    const std::string path = dir.Path("board.vcd");
    std::string error;
    ASSERT_TRUE(sim::TraceTo(path, {}, error)) << error;
    ASSERT_TRUE(board->Step(10));
    sim::StopTrace();
    const Trace t = ReadTrace(Read(path), "vudor1.x1.model.probe.edges");
    ASSERT_EQ(t.changes.size(), 11u);
    EXPECT_EQ(t.changes.front().second, edges);
    EXPECT_EQ(t.changes.back().second, edges + 10);
    edges += 10;
  }
}

// A pulse of one cycle shows in the board's trace at the edges of the board's clock, at the same
// times as in the design's own VCD file; that file changes nothing in the board's trace. Steps
// of one batch (8 cycles inside one access), of many, and of a clock whose period is not a
// whole number of nanoseconds; and under stress, which clocks the design an edge per call.
TEST_F(VerilatedPeTest, AOneCyclePulseIsInBothTracesAtTheSameEdges) {
  struct Case {
    std::uint32_t cycles;
    double mhz;
    bool stressed;
  };
  const Case cases[] = {{8, 25.0, false}, {300, 25.0, false}, {40, 33.0, false}, {8, 25.0, true}, {40, 33.0, true}};
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cycles) + " cycles at " + std::to_string(c.mhz) + " MHz" +
                 (c.stressed ? " under stress" : ""));
    std::string boards[2];
    for (int withFile = 0; withFile < 2; ++withFile) {
      const std::string vcd = dir.Path("pulse.vcd"), path = dir.Path("board.vcd");
      NewBoard();
      if (c.stressed) sim::Stress(7, 0.3);
      StartAll(2, VUDOR1_PULSE_MODEL, withFile ? "vcd=" + vcd : "", c.mhz);
      std::string error;
      ASSERT_TRUE(sim::TraceTo(path, {}, error)) << error;
      ASSERT_TRUE(board->Step(c.cycles));
      board->ReadRegisterWord(7);
      sim::StopTrace();
      boards[withFile] = Read(path);
      const std::vector<std::uint64_t> clk = Rises(ReadTrace(boards[withFile], "vudor1.clk"));
      ASSERT_EQ(clk.size(), c.cycles);
      const Trace blip = ReadTrace(boards[withFile], "vudor1.x1.model.pulse.blip");
      ASSERT_EQ(Rises(blip), std::vector<std::uint64_t>{clk[4]});
      ASSERT_EQ(blip.changes.back().second, 0u);
      EXPECT_EQ(blip.changes.back().first, clk[5]);
      if (!withFile) continue;
      sim::DetachModel(1);
      const std::string own = Read(vcd);
      // From the step on (the design ran while the PEs were configured, before the trace).
      auto fromStep = [&](std::vector<std::uint64_t> times) {
        times.erase(std::remove_if(times.begin(), times.end(), [&](std::uint64_t t) { return t < clk.front(); }),
                    times.end());
        return times;
      };
      const Trace ownBlip = ReadTrace(own, "blip");
      EXPECT_TRUE(ownBlip.timesIncrease);
      EXPECT_EQ(fromStep(Rises(ownBlip)), std::vector<std::uint64_t>{clk[4]});
      EXPECT_EQ(ownBlip.changes.back(), blip.changes.back());
      EXPECT_EQ(fromStep(Rises(ReadTrace(own, "clk"))), clk);  // every rising edge where the board's is
    }
    EXPECT_EQ(boards[1], boards[0]);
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
    NewBoard();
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

// Two runs of accumulate with other items toggle other bits; the same run counts the same; and
// verilator_coverage reads each file and annotates accumulate.v with the run's counts.
TEST_F(VerilatedPeTest, CoverageOfTwoRunsOfAccumulate) {
  TempDir dir;
  struct Run {
    std::vector<std::uint64_t> items, sums;
    std::string file;
  };
  const Run runs[] = {
      {{1, 2, 3}, {1, 3, 6}, dir.Path("a.dat")},
      {{0x20, 7, 0x10000, 1}, {0x20, 0x27, 0x10027, 0x10028}, dir.Path("b.dat")},
      {{1, 2, 3}, {1, 3, 6}, dir.Path("again.dat")},
  };
  for (const Run& r : runs) {
    SCOPED_TRACE(r.file);
    NewBoard();
    EXPECT_EQ(Accumulate(r.items, "coverage=" + r.file), r.sums);
    sim::DetachModel(0);
    if (!*VUDOR1_VERILATOR_COVERAGE) continue;
    const std::string annotated = dir.Path("annotated");
    ASSERT_EQ(std::system(("'" VUDOR1_VERILATOR_COVERAGE "' --annotate '" + annotated + "' '" + r.file +
                           "' >/dev/null")
                              .c_str()),
              0);
    // The line that adds an item, counted once an item.
    const std::string text = Read(annotated + "/accumulate.v");
    const std::size_t at = text.find("sum <= sum + a0_in_data;");
    ASSERT_NE(at, std::string::npos) << text;
    const std::size_t line = text.rfind('\n', at) + 1;
    EXPECT_EQ(std::stoull(text.substr(text[line] == '%' ? line + 1 : line)), r.items.size()) << text;
  }
  const auto a = Toggles(Read(runs[0].file)), b = Toggles(Read(runs[1].file));
  ASSERT_FALSE(a.empty());
  EXPECT_EQ(a.at("a0_in_data[0]"), 3u);  // 1, 2, 3: up, down, up
  EXPECT_EQ(a.at("a0_in_data[5]"), 0u);  // no item of the first run has bit 5
  EXPECT_GT(b.at("a0_in_data[5]"), 0u);
  EXPECT_NE(a, b);
  EXPECT_EQ(Read(runs[0].file), Read(runs[2].file));
  if (!*VUDOR1_VERILATOR_COVERAGE) GTEST_SKIP() << "verilator_coverage is not installed: the files were not annotated";
}

// The counts are written however the model leaves its socket, with its VCD file beside them (a
// comma in the VCD file's name belongs to it).
TEST_F(VerilatedPeTest, CoverageIsWrittenWhenTheModelLeaves) {
  TempDir dir;
  const std::string vcd = dir.Path("run,1.vcd"), dat = dir.Path("run.dat");
  const std::string args = "vcd=" + vcd + ",coverage=" + dat;
  struct Case {
    const char* how;
    std::function<void()> leave;
  };
  const Case cases[] = {
      {"detached", [] { sim::DetachModel(0); }},
      {"replaced", [&] {
         std::string error;
         EXPECT_TRUE(Attach(0, "", error, VUDOR1_ACCUMULATE_COV_MODEL)) << error;
       }},
      {"the board reset", [] { sim::Reset(); }},
  };
  auto check = [&] {
    EXPECT_EQ(Toggles(Read(dat))["a0_in_data[0]"], 3u);
    const Trace sum = ReadTrace(Read(vcd), "sum");
    ASSERT_FALSE(sum.changes.empty());
    EXPECT_EQ(sum.changes.back().second, 6u);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    NewBoard();
    EXPECT_EQ(Accumulate({1, 2, 3}, args), (std::vector<std::uint64_t>{1, 3, 6}));
    EXPECT_EQ(Toggles(Read(dat))["a0_in_data[0]"], 0u);  // written at attach: nothing yet
    c.leave();
    check();
  }
  SCOPED_TRACE("the process ended");
  NewBoard();
  EXPECT_EXIT(
      {
        Accumulate({1, 2, 3}, args);
        std::exit(0);  // the model still in its socket
      },
      testing::ExitedWithCode(0), "");
  check();
}

// Each kind of coverage alone counts its own points: the probe's add commands, two of them,
// through every kind; the cover property counts them.
TEST_F(VerilatedPeTest, EachKindOfCoverageCountsItsOwnPoints) {
  TempDir dir;
  struct Case {
    const char* model;
    std::set<std::string> kinds;
    std::uint64_t covered;  // by the probe's cover property
  };
  const Case cases[] = {
      {VUDOR1_PROBE_COV_LINE_MODEL, {"v_line", "v_branch"}, 0},
      {VUDOR1_PROBE_COV_TOGGLE_MODEL, {"v_toggle"}, 0},
      {VUDOR1_PROBE_COV_USER_MODEL, {"v_user"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    const std::string dat = dir.Path("probe.dat");
    NewBoard();
    StartAll(2, c.model, "coverage=" + dat);
    Send(Command(kAdd, kBank0, 1, 2));
    Send(Command(kAdd, kBank3, 1, 3));
    ASSERT_TRUE(board->Step(50));
    EXPECT_EQ(Answers(), (std::vector<std::uint64_t>{2, 3}));
    sim::DetachModel(1);
    std::set<std::string> kinds;
    std::uint64_t counted = 0, covered = 0;
    for (const CoveragePoint& p : ReadCoverage(Read(dat))) {
      const std::string kind = p.page.substr(0, p.page.find('/'));
      kinds.insert(kind);
      counted += p.count;
      if (kind == "v_user") covered += p.count;
    }
    EXPECT_EQ(kinds, c.kinds);
    EXPECT_GT(counted, 0u);
    EXPECT_EQ(covered, c.covered);
  }
}

// ---- the design's signals, in a model built with SIGNALS ----

// The variables of a VCD file below `scope` (a dotted path ending in '.'), as "name width".
std::set<std::string> TracedNames(const std::string& text, const std::string& scope) {
  std::set<std::string> names;
  std::istringstream in(text);
  std::vector<std::string> scopes;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string s; words >> s;) w.push_back(s);
    if (w.size() > 2 && w[0] == "$scope") scopes.push_back(w[2]);
    if (!w.empty() && w[0] == "$upscope" && !scopes.empty()) scopes.pop_back();
    if (w.size() > 4 && w[0] == "$var") {
      std::string path;
      for (const std::string& s : scopes) path += s + ".";
      path += w[4];
      if (path.compare(0, scope.size(), scope) == 0) names.insert(path.substr(scope.size()) + " " + w[2]);
    }
  }
  return names;
}

std::uint64_t PeekValue(int pe, const std::string& name) {
  sim::DesignSignal signal;
  std::vector<std::uint32_t> words;
  std::string error;
  EXPECT_TRUE(sim::Peek(pe, name, signal, words, error)) << error;
  words.resize(2);
  return std::uint64_t{words[1]} << 32 | words[0];
}

TEST_F(VerilatedPeTest, TheSignalsOfUpTo64BitsAreTheOnesTheBoardsTraceShowsByTheSameNames) {
  StartAll(2, VUDOR1_PROBE_SIGNALS_MODEL);
  const std::string path = files.Path("board.vcd");
  std::string error;
  ASSERT_TRUE(sim::TraceTo(path, {}, error)) << error;
  sim::StopTrace();
  std::vector<sim::DesignSignal> signals;
  ASSERT_TRUE(sim::Signals(1, signals, error)) << error;
  std::set<std::string> listed;
  for (const sim::DesignSignal& s : signals) listed.insert(s.name + " " + std::to_string(s.width));
  const std::set<std::string> traced = TracedNames(Read(path), "vudor1.x1.model.");
  EXPECT_EQ(listed, traced);
  EXPECT_EQ(traced.count("probe.edges 64"), 1u);
  EXPECT_EQ(traced.count("hs_out 2"), 1u);  // a port of the top module, by its own name
}

TEST_F(VerilatedPeTest, PeekSeesTheDesignAndPokeSetsARegisterTheDesignGoesOnFrom) {
  StartAll(2, VUDOR1_PROBE_SIGNALS_MODEL);
  ASSERT_TRUE(board->Step(100));
  EXPECT_EQ(PeekValue(1, "probe.edges"), 100u);

  // No board time, no register access; the design counts on from the poked value.
  const std::uint64_t time = sim::VirtualTime();
  std::string error;
  const Accesses made = Record([&] { ASSERT_TRUE(sim::Poke(1, "probe.edges", {5000, 1}, error)) << error; });
  EXPECT_TRUE(made.empty());
  EXPECT_EQ(sim::VirtualTime(), time);
  EXPECT_EQ(PeekValue(1, "probe.edges"), 0x100001388u);
  Send(Command(kEdges));
  ASSERT_TRUE(board->Step(10));
  EXPECT_EQ(Answers(), (std::vector<std::uint64_t>{0x100001389u}));

  // A signal the design drives takes the design's value again at its next evaluation.
  ASSERT_EQ(PeekValue(1, "a1_in_ready"), 1u);
  ASSERT_TRUE(sim::Poke(1, "a1_in_ready", {0}, error)) << error;
  EXPECT_EQ(PeekValue(1, "a1_in_ready"), 0u);
  ASSERT_TRUE(board->Step(1));
  EXPECT_EQ(PeekValue(1, "a1_in_ready"), 1u);

  // A register the design holds keeps the poked value, and the board's trace shows it from the
  // next values the model gives: the step's first half period, before its first edge.
  const std::string path = files.Path("poked.vcd");
  ASSERT_TRUE(sim::TraceTo(path, {}, error)) << error;
  ASSERT_TRUE(sim::Poke(1, "probe.command", {0xC0FFEE, 0x00000ABC}, error)) << error;
  ASSERT_TRUE(board->Step(3));
  sim::StopTrace();
  EXPECT_EQ(PeekValue(1, "probe.command"), 0xABC00C0FFEEu);
  const Trace command = ReadTrace(Read(path), "vudor1.x1.model.probe.command");
  ASSERT_EQ(command.changes.size(), 2u);  // as the trace started, then poked
  EXPECT_EQ(command.changes[0].second, Command(kEdges));
  EXPECT_EQ(command.changes[1].second, 0xABC00C0FFEEu);
  EXPECT_LT(command.changes[1].first, Rises(ReadTrace(Read(path), "vudor1.clk")).at(0));

  EXPECT_FALSE(sim::Poke(1, "probe.state", {4}, error));
  EXPECT_EQ(error, "PE 1: the value does not fit probe.state, of 2 bits");
  sim::DesignSignal signal;
  std::vector<std::uint32_t> words;
  EXPECT_FALSE(sim::Peek(1, "probe.edge", signal, words, error));
  EXPECT_EQ(error.find("PE 1: the model vudor1_probe_signals has no signal \"probe.edge\"; the closest: probe.edges, "),
            0u)
      << error;
}

// A register of 100 bits: Verilator keeps it in words of 32, the least significant first.
TEST_F(VerilatedPeTest, AWideRegisterIsPeekedAndPokedWhole) {
  StartAll(1, VUDOR1_WIDE_MODEL);
  std::string error;
  ASSERT_TRUE(sim::Poke(0, "wide.count", {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0x7}, error)) << error;
  EXPECT_FALSE(sim::Poke(0, "wide.count", {0, 0, 0, 0x10}, error));
  ASSERT_TRUE(board->Step(1));
  sim::DesignSignal signal;
  std::vector<std::uint32_t> words;
  ASSERT_TRUE(sim::Peek(0, "wide.count", signal, words, error)) << error;
  EXPECT_EQ(signal.width, 100u);
  EXPECT_EQ(words, (std::vector<std::uint32_t>{0, 0, 0, 0x8}));  // the carry through three words
  EXPECT_EQ(board->GetHandshakeValue(kPeX0), 2u);  // bits 99 and 98
}

// vudor1_vhdl_model takes SIGNALS too: the VHDL signal `sum` under the entity's name.
TEST_F(VerilatedPeTest, AVhdlDesignBuiltWithSignalsShowsThemByItsVhdlNames) {
#ifndef VUDOR1_ACCUMULATE_VHDL_SIGNALS_MODEL
  GTEST_SKIP() << "ghdl was not installed: the VHDL model was not built";
#else
  StartAll(1, VUDOR1_ACCUMULATE_VHDL_SIGNALS_MODEL);
  for (std::uint64_t item : {1, 2, 3}) Send(item, kA0);
  ASSERT_TRUE(board->Step(10));
  EXPECT_EQ(Answers(kB0), (std::vector<std::uint64_t>{1, 3, 6}));
  EXPECT_EQ(PeekValue(0, "accumulate.sum"), 6u);
#endif
}

TEST_F(VerilatedPeTest, AModelBuiltWithoutSignalsRefusesThemNamingTheOption) {
  Start(1);
  std::vector<sim::DesignSignal> signals;
  std::string error;
  EXPECT_FALSE(sim::Signals(1, signals, error));
  EXPECT_NE(error.find("PE 1: the model vudor1_probe gives no signals (a Verilog or VHDL model gives them when "
                       "built with the option SIGNALS of vudor1_verilog_model"),
            std::string::npos)
      << error;
}

}  // namespace
