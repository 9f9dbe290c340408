// The PE sockets of the simulated board: when a model runs, the clock it gets, what GSR and
// GTS do to it, its FIFO queues as the host sees them, the memory hand-over, its interrupt, a
// model that stops, models of the first boundary version, the refusals of attach, pins of an
// instance that is gone, and that a run repeats bit for bit.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "sim/include/vudor1_pe_model.h"
#include "tests/test_support.h"
#include "tools/bitgen/bitstream_maker.h"

namespace {

using namespace testsupport;

// A model whose every call is counted and whose behaviour a test sets: on each clock call it
// may echo host-to-PE items of `echoFrom` (plus one) to `echoTo`, drive its handshake lines
// with the low bits of its cycle count, raise an interrupt once at `interruptAt` cycles, and
// stop once at `stopAt` cycles, or at its next reset, with `stopFailed` and `stopMessage`.
struct Probe {
  vudor1_pe* pe = nullptr;
  const vudor1_pe_pins* pins = nullptr;
  std::uint64_t cycles = 0;
  int resets = 0, clockCalls = 0;
  std::vector<std::pair<int, int>> lines;
  int echoFrom = -1, echoTo = -1;
  bool driveHandshake = false;
  std::uint64_t interruptAt = 0;
  std::uint64_t stopAt = 0;
  bool stopAtReset = false;
  int stopFailed = 1;
  const char* stopMessage = nullptr;
  std::vector<std::uint64_t> outputs;  // everything it put, in order

  void Stop() {
    pins->stop(pe, stopFailed, stopMessage);
    stopAt = 0;
    stopAtReset = false;
  }
};

Probe probe, other;  // other: the instance of a create with args "other"
std::string lastArgs;
vudor1_pe* lastPe = nullptr;  // the handle the last create was given, whether it refused or not

vudor1_pe_model ProbeTable(std::uint32_t fifos = 0, std::uint32_t depth = 16) {
  vudor1_pe_model m{};
  m.abi = VUDOR1_PE_MODEL_ABI;
  m.name = "probe";
  m.fifos = fifos;
  m.fifo_depth = depth;
  m.create = [](vudor1_pe* pe, const vudor1_pe_pins* pins, const char* args, char* error,
                std::size_t size) -> void* {
    lastArgs = args;
    lastPe = pe;
    if (std::strcmp(args, "refuse") == 0) {
      std::snprintf(error, size, "asked to refuse");
      return nullptr;
    }
    Probe& p = std::strcmp(args, "other") == 0 ? other : probe;
    p.pe = pe;
    p.pins = pins;
    return &p;
  };
  m.destroy = [](void*) {};
  m.reset = [](void* self) {
    Probe& p = *static_cast<Probe*>(self);
    ++p.resets;
    if (p.stopAtReset) p.Stop();
  };
  m.clock = [](void* self, std::uint64_t n) {
    Probe& p = *static_cast<Probe*>(self);
    p.cycles += n;
    ++p.clockCalls;
    std::uint64_t item;
    while (p.echoFrom >= 0 && p.pins->fifo_room(p.pe, p.echoTo) > 0 &&
           p.pins->fifo_take(p.pe, p.echoFrom, &item)) {
      p.pins->fifo_put(p.pe, p.echoTo, item + 1);
      p.outputs.push_back(item + 1);
    }
    if (p.driveHandshake) p.pins->handshake_out(p.pe, static_cast<std::uint32_t>(p.cycles & 3));
    if (p.interruptAt && p.cycles >= p.interruptAt) {
      p.pins->interrupt(p.pe, 0x5A);
      p.interruptAt = 0;
    }
    if (p.stopAt && p.cycles >= p.stopAt) p.Stop();
  };
  m.lines = [](void* self, int gsr, int gts) { static_cast<Probe*>(self)->lines.push_back({gsr, gts}); };
  return m;
}

class PeSocketTest : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    probe = other = Probe{};
    table = ProbeTable();
  }
  // The tables live in the fixture: no socket may keep one past the test.
  void TearDown() override {
    for (int pe = 0; pe < 3; ++pe) sim::DetachModel(pe);
    BoardTest::TearDown();
  }

  void Attach(int pe, const vudor1_pe_model& model, const std::string& args = "") {
    std::string error;
    ASSERT_TRUE(sim::AttachModel(pe, &model, args, error)) << error;
  }

  // Configures PE pe (0 or 1) with a well-formed stream of its part.
  void Configure(int pe) { ASSERT_TRUE(ConfigureWellFormed(*board, pe)); }

  void Clock(double mhz) {
    Stdout([&] { board->SetClock(ClockSpec{mhz, 0}); });
  }

  void Accesses(int n) {
    for (int i = 0; i < n; ++i) board->ReadRegisterWord(7);
  }

  vudor1_pe_model table, second;
};

TEST_F(PeSocketTest, ACountedStepDeliversExactlyItsCycles) {
  Attach(0, table);
  Configure(0);
  board->SetGSR(kPeX0, false);
  for (double mhz : {0.0, 25.0, 31.0, 0.5}) {
    if (mhz > 0) Clock(mhz);
    for (std::int32_t cycles : {1, 1000, 123457}) {
      SCOPED_TRACE(testing::Message() << mhz << " MHz, " << cycles << " cycles");
      const std::uint64_t before = probe.cycles;
      ASSERT_TRUE(board->Step(cycles));
      EXPECT_EQ(probe.cycles - before, static_cast<std::uint64_t>(cycles));
    }
  }
}

TEST_F(PeSocketTest, AFreeRunningClockDeliversTheCyclesOfEachAccess) {
  Attach(0, table);
  Configure(0);
  board->SetGSR(kPeX0, false);
  for (double mhz : {25.0, 31.0, 0.5}) {
    SCOPED_TRACE(mhz);
    Clock(mhz);
    board->RunClocks();
    const std::uint64_t before = probe.cycles;
    Accesses(1000);
    // 1000 accesses are 1 ms of board time: mhz * 1000 cycles, give or take the one in progress.
    EXPECT_NEAR(static_cast<double>(probe.cycles - before), sim::ClockFrequency() * 1000, 1.0);
    board->StopClocks();
  }
}

TEST_F(PeSocketTest, NoCyclesWhileUnconfiguredOrStopped) {
  Attach(1, table);  // X1 never configured
  Configure(0);
  board->SetGSR(kPeAll, false);
  Clock(25.0);
  ASSERT_TRUE(board->Step(5000));
  board->RunClocks();
  Accesses(100);
  EXPECT_EQ(probe.cycles, 0u);
  EXPECT_EQ(probe.resets, 0);

  sim::DetachModel(1);
  board->StopClocks();
  probe = Probe{};
  Attach(0, table);  // configured already: starts at once, from reset
  EXPECT_EQ(probe.resets, 1);
  Accesses(100);
  EXPECT_EQ(probe.cycles, 0u);

  // A PROG pulse stops it: no more calls, however the clock runs.
  Bitstream none{};
  none.peMask = kPeX0;
  Stdout([&] { board->Configure(none); });
  board->RunClocks();
  Accesses(100);
  EXPECT_EQ(probe.cycles, 0u);
  EXPECT_EQ(probe.resets, 1);
}

TEST_F(PeSocketTest, GsrHoldsTheModelInResetAndDoneRisingStartsItFromReset) {
  Attach(0, table);
  EXPECT_EQ(probe.resets, 0);
  board->SetGSR(kPeAll, true);
  Configure(0);
  EXPECT_EQ(probe.resets, 1);
  Clock(25.0);
  ASSERT_TRUE(board->Step(1000));
  EXPECT_EQ(probe.cycles, 0u);  // held in reset

  board->SetGSR(kPeX0, false);
  ASSERT_TRUE(board->Step(1000));
  EXPECT_EQ(probe.cycles, 1000u);
  board->SetGSR(kPeX0, true);  // asserting it resets the model
  EXPECT_EQ(probe.resets, 2);
  ASSERT_TRUE(board->Step(1000));
  EXPECT_EQ(probe.cycles, 1000u);
  ASSERT_FALSE(probe.lines.empty());
  EXPECT_EQ(probe.lines.back(), (std::pair<int, int>{1, 0}));
}

TEST_F(PeSocketTest, GtsSilencesTheModelsOutputs) {
  table = ProbeTable(1u << 4 | 1u << 0);  // B0 and A0
  probe.echoFrom = 0;
  probe.echoTo = 4;
  probe.driveHandshake = true;
  Attach(0, table);
  Configure(0);
  board->SetGSR(kPeX0, false);
  board->SetGTS(kPeX0, true);
  Clock(25.0);
  ASSERT_TRUE(board->Step(3));
  EXPECT_EQ(board->ReadRegisterWord(17), 0u);  // the PE's lines read 0
  std::uint32_t word = 0;
  EXPECT_EQ(probe.pins->fifo_put(probe.pe, 4, 1), 0);
  EXPECT_EQ(probe.pins->mem_write(probe.pe, 0, 0, 1), 0);
  EXPECT_EQ(probe.pins->mem_read(probe.pe, 0, 0, &word), 1);  // inputs still work
  EXPECT_TRUE(board->IsFifoEmpty(4));

  board->SetGTS(kPeX0, false);
  const std::uint32_t item[2] = {0, 41};
  ASSERT_TRUE(board->EnqueueNoWait(item, 8, 0));
  ASSERT_TRUE(board->Step(3));  // 6 cycles in all: the lines show 6 & 3
  EXPECT_EQ(board->ReadRegisterWord(17), 2u);
  std::uint32_t back[2] = {};
  ASSERT_TRUE(board->DequeueNoWait(back, 8, 4));
  EXPECT_EQ(back[1], 42u);
}

TEST_F(PeSocketTest, TheHostSeesItsQueuesFullAndEmptyAtTheirDepth) {
  table = ProbeTable(1u << 1 | 1u << 5, 16);  // A1 and B1, 16 items each
  Attach(0, table);
  Configure(0);
  board->SetGSR(kPeX0, false);
  for (std::uint32_t i = 0; i < 16; ++i) {
    EXPECT_FALSE(board->IsFifoFull(1)) << i;
    const std::uint32_t item[2] = {i, ~i};
    ASSERT_TRUE(board->EnqueueNoWait(item, 8, 1));
  }
  EXPECT_TRUE(board->IsFifoFull(1));
  const std::uint32_t dropped[2] = {99, 99};
  ASSERT_TRUE(board->EnqueueNoWait(dropped, 8, 1));  // to a full path: dropped
  EXPECT_TRUE(board->IsFifoEmpty(5));

  // The model takes them in order and passes them on, as room allows: 16 of them.
  probe.echoFrom = 1;
  probe.echoTo = 5;
  Clock(25.0);
  ASSERT_TRUE(board->Step(1));
  EXPECT_FALSE(board->IsFifoFull(1));
  EXPECT_FALSE(board->IsFifoEmpty(5));
  EXPECT_EQ(probe.pins->fifo_room(probe.pe, 5), 0);
  EXPECT_EQ(probe.pins->fifo_waiting(probe.pe, 1), 0);
  for (std::uint32_t i = 0; i < 16; ++i) {
    std::uint32_t back[2] = {};
    ASSERT_TRUE(board->DequeueNoWait(back, 8, 5));
    EXPECT_EQ((std::uint64_t{back[0]} << 32 | back[1]), (std::uint64_t{i} << 32 | ~i) + 1) << i;
  }
  EXPECT_TRUE(board->IsFifoEmpty(5));
  // A path no model serves keeps the one-item loop-back.
  const std::uint32_t item[2] = {7, 8};
  ASSERT_TRUE(board->EnqueueNoWait(item, 8, 2));
  EXPECT_TRUE(board->IsFifoFull(2));
  EXPECT_FALSE(board->IsFifoEmpty(2));
}

TEST_F(PeSocketTest, TheHandOverTakesTheBanksAwayFromThePe) {
  Attach(1, table);
  Configure(1);
  std::uint32_t word = 0;
  ASSERT_TRUE(probe.pins->mem_write(probe.pe, 3, 0x3FFFF, 0xCAFE));
  EXPECT_EQ(board->ReadWord({kPeX1, 3, 0x3FFFF}), 0xCAFEu);  // the host sees what the PE wrote

  board->SetHostMemoryAccess(true);
  EXPECT_FALSE(probe.pins->mem_read(probe.pe, 3, 0x3FFFF, &word));
  EXPECT_FALSE(probe.pins->mem_write(probe.pe, 3, 0, 1));
  board->SetHostMemoryAccess(false);
  ASSERT_TRUE(probe.pins->mem_read(probe.pe, 3, 0x3FFFF, &word));
  EXPECT_EQ(word, 0xCAFEu);
  EXPECT_FALSE(probe.pins->mem_read(probe.pe, 4, 0, &word));         // X1 has banks 0 to 3
  EXPECT_FALSE(probe.pins->mem_read(probe.pe, 0, 0x40000, &word));   // and 0x40000 words each
}

std::atomic<std::int32_t> interruptSeen{0};

TEST_F(PeSocketTest, TheInterruptReachesWord28AndTheEvent) {
  interruptSeen = 0;
  ASSERT_TRUE(board->StartInterruptThread([](std::int32_t status) { interruptSeen = status; }));
  probe.interruptAt = 500;
  Attach(0, table);
  Configure(0);
  board->SetGSR(kPeX0, false);
  Clock(25.0);
  ASSERT_TRUE(board->Step(1000));
  EXPECT_EQ(sim::PeekRegister(28), 0x5Au);
  for (int i = 0; i < 500 && interruptSeen == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(interruptSeen, 0x5A);
}

// A model that stops gets no edge and no change of the lines until its PE is reset (GSR, or
// DONE rising); its message goes out with the PE's name, and the other sockets go on.
TEST_F(PeSocketTest, AModelThatStopsGetsNoCallsUntilItsPeIsReset) {
  const std::string longMessage(1500, 'm');
  struct Case {
    int failed;
    const char* message;
    bool toStderr;
    std::string said;
  };
  const Case cases[] = {
      {1, "the design failed\nand more", true, "X0 model failed: the design failed\n"},
      {0, "the design ended", false, "X0 model finished: the design ended\n"},
      {1, nullptr, true, "X0 model failed: no reason given\n"},
      {1, longMessage.c_str(), true, "X0 model failed: " + longMessage.substr(0, 1000) + "\n"},
  };
  Attach(0, table);
  Attach(1, table, "other");
  Configure(0);
  Configure(1);
  board->SetGSR(kPeAll, false);
  Clock(25.0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said.substr(0, 40));
    const std::uint64_t stoppedAt = probe.cycles + 100;  // at the end of a batch of 25
    probe.stopAt = stoppedAt;
    probe.stopFailed = c.failed;
    probe.stopMessage = c.message;
    const std::uint64_t otherBefore = other.cycles;
    std::string out, err;
    err = Stderr([&] { out = Stdout([&] { ASSERT_TRUE(board->Step(1000)); }); });
    EXPECT_EQ(c.toStderr ? err : out, c.said);
    EXPECT_EQ(c.toStderr ? out : err, "");
    EXPECT_EQ(other.cycles - otherBefore, 1000u);
    EXPECT_EQ(probe.cycles, stoppedAt);
    const std::size_t lines = probe.lines.size();
    board->SetGTS(kPeX0, true);
    board->SetGTS(kPeX0, false);
    ASSERT_TRUE(board->Step(1000));
    EXPECT_EQ(probe.cycles, stoppedAt);
    EXPECT_EQ(probe.lines.size(), lines);

    const int resets = probe.resets;
    board->SetGSR(kPeX0, true);
    board->SetGSR(kPeX0, false);
    EXPECT_EQ(probe.resets, resets + 1);
    EXPECT_EQ(probe.lines.size(), lines + 2);
    ASSERT_TRUE(board->Step(1000));
    EXPECT_EQ(probe.cycles, stoppedAt + 1000);
  }

  // Stopped in its reset: not even the lines; DONE rising starts it again.
  probe.stopAtReset = true;
  const std::size_t lines = probe.lines.size();
  Stderr([&] { Configure(0); });
  board->SetGSR(kPeX0, false);
  ASSERT_TRUE(board->Step(1000));
  EXPECT_EQ(probe.lines.size(), lines);
  const std::uint64_t cycles = probe.cycles;
  Configure(0);
  EXPECT_EQ(probe.lines.size(), lines + 1);
  board->SetGSR(kPeX0, false);
  ASSERT_TRUE(board->Step(1000));
  EXPECT_EQ(probe.cycles, cycles + 1000);
}

// Models of earlier versions keep loading: they get the pins of their version, and the board
// reads their table no further than that version's end (here a trace starts, which a version 3
// table's `tracing` would hear of).
TEST_F(PeSocketTest, ModelsOfEarlierBoundaryVersionsRun) {
  for (std::uint32_t abi : {1u, 2u}) {
    SCOPED_TRACE(abi);
    table = ProbeTable();
    table.abi = abi;
    table.tracing = reinterpret_cast<void (*)(void*, int)>(std::uintptr_t{1});  // past the table's end
    Attach(0, table);
    EXPECT_EQ(probe.pins->abi, abi);
    TempDir dir;
    std::string error;
    ASSERT_TRUE(sim::TraceTo(dir.Path("t.vcd"), {}, error)) << error;
    Configure(0);
    board->SetGSR(kPeX0, false);
    ASSERT_TRUE(board->Step(1000));
    EXPECT_EQ(probe.cycles, 1000u);
    sim::StopTrace();
    sim::DetachModel(0);
    probe = Probe{};
  }
  Attach(1, second = ProbeTable(), "other");
  EXPECT_EQ(other.pins->abi, static_cast<std::uint32_t>(VUDOR1_PE_MODEL_ABI));
}

TEST_F(PeSocketTest, AttachRefusesAndLeavesTheSocketAsItWas) {
  second = ProbeTable(1u << 0);  // serves A0
  Attach(0, second);
  TempDir dir;
  const std::string text = dir.Write("not-a-model.so", std::string("text"));
  struct Case {
    const char* name;
    int pe;
    vudor1_pe_model model;
    const char* file;  // attach by path instead
    const char* args;
    const char* error;
  };
  vudor1_pe_model otherAbi = table, noClock = table, shallow = ProbeTable(1u << 3, 8);
  const vudor1_pe_model deep = ProbeTable(1u << 3, VUDOR1_PE_MODEL_MAX_FIFO_DEPTH + 1),
                        deepest = ProbeTable(1u << 3, 0xFFFFFFFF);
  otherAbi.abi = VUDOR1_PE_MODEL_ABI + 1;
  noClock.clock = nullptr;
  const Case cases[] = {
      {"PE number", 3, table, nullptr, "", "a PE numbered 3 does not exist"},
      {"boundary version", 1, otherAbi, nullptr, "",
       "PE 1: the model is of boundary version 4; this board speaks version 3"},
      {"missing function", 1, noClock, nullptr, "",
       "PE 1: the model's table lacks create, destroy, reset or clock"},
      {"shallow queues", 1, shallow, nullptr, "", "PE 1: the model's FIFO depth is below 16 items"},
      {"deep queues", 1, deep, nullptr, "", "PE 1: the model's FIFO depth of 65537 items is above the most, 65536"},
      {"deepest queues", 1, deepest, nullptr, "",
       "PE 1: the model's FIFO depth of 4294967295 items is above the most, 65536"},
      {"path served", 1, ProbeTable(1u << 0 | 1u << 4), nullptr, "",
       "PE 1: the model wants FIFO path A0, which the model of PE 0 serves"},
      {"model refuses", 1, table, nullptr, "refuse", "PE 1: the model refused to start: asked to refuse"},
      {"no file", 1, table, "/nonexistent/model.so", "", "no model file '/nonexistent/model.so'"},
      {"not a model", 1, table, text.c_str(), "", "cannot load the model"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    const bool attached = c.file ? sim::AttachModelFile(c.pe, c.file, c.args, error)
                                 : sim::AttachModel(c.pe, &c.model, c.args, error);
    EXPECT_FALSE(attached);
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
  }
  // The socket of PE 0 still holds its model and serves A0; PE 1's is empty.
  probe.echoFrom = 0;
  probe.echoTo = 0;
  Configure(0);
  board->SetGSR(kPeX0, false);
  const std::uint32_t item[2] = {0, 1};
  ASSERT_TRUE(board->EnqueueNoWait(item, 8, 0));
  ASSERT_TRUE(board->Step(2));
  std::uint32_t back[2] = {};
  ASSERT_TRUE(board->DequeueNoWait(back, 8, 0));
  EXPECT_EQ(back[1], 2u);
  Accesses(1);  // and PE 1's lines are the built-in's
  sim::SetPeHandshake(1, 3);
  EXPECT_EQ(board->ReadRegisterWord(18), 3u);
}

#if defined(__GLIBC__)
// Queues the memory cannot hold are a refusal that leaves the socket's model as it was: in a
// child of its own (no other thread has left memory in an arena of its own there) whose address
// space is held where it stands, with the heap's free space taken. Without the limit the
// deepest queues are taken.
TEST_F(PeSocketTest, QueuesTheMemoryCannotHoldAreARefusal) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer ends a process whose allocation fails instead of throwing";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Attach(0, table = ProbeTable(1u << 0));  // A0, 16 items
  vudor1_pe* const before = probe.pe;
  const vudor1_pe_model deepest = ProbeTable(0xFF, VUDOR1_PE_MODEL_MAX_FIFO_DEPTH);
  EXPECT_EXIT(
      {
        mallopt(M_MMAP_THRESHOLD, 128 * 1024);  // a queue needs memory of its own, not freed heap
        unsigned long pages = 0;
        if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
          if (std::fscanf(f, "%lu", &pages) != 1) pages = 0;
          std::fclose(f);
        }
        rlimit limit;
        getrlimit(RLIMIT_AS, &limit);
        limit.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
        setrlimit(RLIMIT_AS, &limit);
        while (std::malloc(64 * 1024)) {
        }
        std::string error;
        const bool attached = sim::AttachModel(0, &deepest, "", error);
        std::fprintf(stderr, "%s\n", error.c_str());
        std::_Exit(!attached && probe.pe == before && probe.pins->fifo_room(before, 0) == 16 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "^PE 0: no memory for the model's FIFO queues of 65536 items\n$");

  Attach(0, deepest);
  EXPECT_EQ(probe.pins->fifo_room(probe.pe, 7), VUDOR1_PE_MODEL_MAX_FIFO_DEPTH);
}
#endif

// A model's pins act for its own instance only: after its destroy, and after a create that
// refused, they do nothing, whatever the socket holds by then.
TEST_F(PeSocketTest, ThePinsOfAnInstanceThatIsGoneDoNothing) {
  table = ProbeTable(1u << 0 | 1u << 4);  // A0 and B0
  Attach(0, table);
  vudor1_pe* const gone = probe.pe;
  const vudor1_pe_pins& pins = *probe.pins;
  sim::DetachModel(0);
  pins.handshake_out(gone, 3);  // the built-in's lines stay undriven
  std::string error;
  ASSERT_FALSE(sim::AttachModel(1, &table, "refuse", error));
  pins.handshake_out(lastPe, 3);
  EXPECT_EQ(board->ReadRegisterWord(17), 0u);
  EXPECT_EQ(board->ReadRegisterWord(18), 0u);

  Attach(0, table);  // its successor, running
  Configure(0);
  const std::uint32_t item[2] = {0, 41};
  ASSERT_TRUE(board->EnqueueNoWait(item, 8, 0));
  const std::uint32_t word = board->ReadWord({kPeX0, 0, 5});
  const std::uint32_t status = sim::PeekRegister(28);

  std::uint64_t taken = 0;
  EXPECT_EQ(pins.fifo_waiting(gone, 0), 0);
  EXPECT_EQ(pins.fifo_peek(gone, 0, &taken), 0);
  EXPECT_EQ(pins.fifo_take(gone, 0, &taken), 0);
  EXPECT_EQ(pins.fifo_room(gone, 4), 0);
  EXPECT_EQ(pins.fifo_put(gone, 4, 7), 0);
  pins.handshake_out(gone, 3);
  EXPECT_EQ(pins.mem_write(gone, 0, 5, ~word), 0);
  std::uint32_t read = 0;
  EXPECT_EQ(pins.mem_read(gone, 0, 5, &read), 0);
  pins.interrupt(gone, ~status);
  EXPECT_EQ(pins.trace_signal(gone, "late", 1), -1);
  EXPECT_EQ(Stderr([&] { pins.stop(gone, 1, "late"); }), "");
  board->SetHandshake(kPeX0, 3, 3);
  EXPECT_EQ(pins.handshake_in(gone), 0u);

  // The successor's socket as it was.
  EXPECT_EQ(pins.handshake_in(probe.pe), 3u);
  board->SetHandshake(kPeX0, 0, 0);
  EXPECT_EQ(board->ReadRegisterWord(17), 0u);
  EXPECT_EQ(pins.fifo_waiting(probe.pe, 0), 1);
  EXPECT_EQ(pins.fifo_room(probe.pe, 4), 16);
  EXPECT_TRUE(board->IsFifoEmpty(4));
  EXPECT_EQ(board->ReadWord({kPeX0, 0, 5}), word);
  EXPECT_EQ(sim::PeekRegister(28), status);
}

TEST_F(PeSocketTest, ResetDetachesAndTheSameProgramGivesTheSameResults) {
  const vudor1_pe_model m = ProbeTable(1u << 0 | 1u << 4);
  auto run = [&] {
    sim::Reset();
    DropBoard();
    Stdout([&] { Stderr([&] { board = std::make_unique<Vudor1Board>(); }); });
    probe = Probe{};
    probe.echoFrom = 0;
    probe.echoTo = 4;
    probe.driveHandshake = true;
    Attach(0, m);
    Configure(0);
    board->SetGSR(kPeX0, false);
    Clock(31.0);
    std::vector<std::uint32_t> seen;
    for (std::uint32_t i = 0; i < 40; ++i) {
      const std::uint32_t item[2] = {i, i * 7};
      board->EnqueueNoWait(item, 8, 0);
      board->Step(static_cast<std::int32_t>(1 + i % 3));
      board->RunClocks();
      seen.push_back(board->ReadRegisterWord(17));
      board->StopClocks();
      std::uint32_t back[2] = {};
      if (!board->IsFifoEmpty(4)) board->DequeueNoWait(back, 8, 4);
      seen.push_back(back[0]);
      seen.push_back(back[1]);
    }
    seen.push_back(static_cast<std::uint32_t>(probe.cycles));
    return seen;
  };
  const std::vector<std::uint32_t> first = run(), second = run();
  EXPECT_EQ(first, second);
  EXPECT_GT(probe.cycles, 40u);
  sim::Reset();
  EXPECT_EQ(sim::PeekRegister(17), 0u);  // no model drives X0's lines any more
  std::string error;
  EXPECT_TRUE(sim::AttachModel(1, &table, "", error)) << "A0 and B0 are free again: " << error;
}

}  // namespace
