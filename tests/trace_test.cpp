// Waveforms of the simulated board: traces read back with a small VCD reader. The header and
// its scopes, times that never go back, and the edges known scenarios make at the accesses that
// make them (the access recorder gives each access's time: access k happens at k us).
#include <sys/stat.h>
#if !defined(_WIN32)
#include <sys/resource.h>
#endif

#include <cerrno>
#include <csignal>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "sim/fst_writer.h"
#include "sim/include/vudor1_pe_model.h"
#include "tests/test_support.h"
#include "tools/bitgen/bitstream_maker.h"

namespace {

using namespace testsupport;

constexpr std::uint64_t kX = ~std::uint64_t{0};  // a value of x

// A VCD file as GTKWave reads it: variables by their full name ("vudor1.x0.gsr"), each with
// its changes in order (x before the first). problem() is empty when the file is well formed: a
// header of balanced scopes closed by $enddefinitions, declared codes only, time stamps that
// only grow.
class Vcd {
 public:
  struct Change {
    std::uint64_t time;
    std::uint64_t value;  // kX for x; a real's value truncated
  };

  explicit Vcd(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    Parse(text.str());
  }

  const std::string& problem() const { return problem_; }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& [name, code] : codes_) names.push_back(name);
    return names;
  }
  bool Has(const std::string& name) const { return codes_.count(name) != 0; }
  std::uint64_t end() const { return time_; }

  const std::vector<Change>& Changes(const std::string& name) const {
    static const std::vector<Change> none;
    auto c = codes_.find(name);
    return c == codes_.end() ? none : changes_.at(c->second);
  }
  // The value at time t (after what happens at t).
  std::uint64_t At(const std::string& name, std::uint64_t t) const {
    std::uint64_t v = kX;
    for (const Change& c : Changes(name)) {
      if (c.time > t) break;
      v = c.value;
    }
    return v;
  }
  // The values at the given times, in order.
  std::vector<std::uint64_t> At(const std::string& name, const std::vector<std::uint64_t>& times) const {
    std::vector<std::uint64_t> values;
    const std::vector<Change>& changes = Changes(name);
    std::size_t k = 0;
    std::uint64_t v = kX;
    for (std::uint64_t t : times) {
      for (; k < changes.size() && changes[k].time <= t; ++k) v = changes[k].value;
      values.push_back(v);
    }
    return values;
  }
  // The times at which the signal becomes value.
  std::vector<std::uint64_t> Becomes(const std::string& name, std::uint64_t value) const {
    std::vector<std::uint64_t> times;
    std::uint64_t before = kX - 1;
    for (const Change& c : Changes(name)) {
      if (c.value == value && before != value) times.push_back(c.time);
      before = c.value;
    }
    return times;
  }

 private:
  void Fail(const std::string& what) {
    if (problem_.empty()) problem_ = what;
  }

  void Parse(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> scope;
    std::string token;
    bool definitions = true, dumping = false;
    auto skipToEnd = [&] {
      while (in >> token && token != "$end") {
      }
    };
    while (in >> token) {
      if (definitions) {
        if (token == "$scope") {
          std::string kind, name;
          in >> kind >> name;
          scope.push_back(name);
          skipToEnd();
        } else if (token == "$upscope") {
          if (scope.empty()) Fail("$upscope without a scope");
          if (!scope.empty()) scope.pop_back();
          skipToEnd();
        } else if (token == "$var") {
          std::string type, code, name;
          int width = 0;
          in >> type >> width >> code >> name;
          std::string full;
          for (const std::string& s : scope) full += s + ".";
          if (codes_.count(full + name)) Fail("declared twice: " + full + name);
          codes_[full + name] = code;
          changes_[code];
          skipToEnd();
        } else if (token == "$enddefinitions") {
          if (!scope.empty()) Fail("scopes left open");
          definitions = false;
          skipToEnd();
        } else if (token == "$timescale") {
          std::string unit;
          in >> unit;
          if (unit != "1ns") Fail("timescale " + unit);
          skipToEnd();
        } else if (token[0] == '$') {
          skipToEnd();
        } else {
          Fail("in the header: " + token);
        }
        continue;
      }
      if (token == "$dumpvars") {
        dumping = true;
      } else if (token == "$end") {
        if (!dumping) Fail("$end outside $dumpvars");
        dumping = false;
      } else if (token[0] == '#') {
        const std::uint64_t t = std::stoull(token.substr(1));
        if (stamped && t <= time_) Fail("time goes back or repeats at #" + token.substr(1));
        time_ = t;
        stamped = true;
      } else if (token[0] == 'b' || token[0] == 'r') {
        std::string code;
        in >> code;
        const std::string digits = token.substr(1);
        std::uint64_t v = kX;
        if (token[0] == 'r') {
          v = static_cast<std::uint64_t>(std::stod(digits));
        } else if (digits.find_first_not_of("01") == std::string::npos && digits.size() <= 64) {
          v = std::stoull(digits, nullptr, 2);
        } else if (digits.empty() || digits.find_first_not_of('x') != std::string::npos) {  // fst2vcd: all bits x
          Fail("vector value " + token);
        }
        Record(code, v);
      } else if (token[0] == '0' || token[0] == '1' || token[0] == 'x') {
        Record(token.substr(1), token[0] == 'x' ? kX : static_cast<std::uint64_t>(token[0] - '0'));
      } else {
        Fail("in the body: " + token);
      }
    }
    if (definitions) Fail("no $enddefinitions");
    if (dumping) Fail("$dumpvars not closed");
  }

  void Record(const std::string& code, std::uint64_t value) {
    auto c = changes_.find(code);
    if (c == changes_.end()) return Fail("undeclared code " + code);
    if (!stamped) Fail("a value before the first time stamp");
    c->second.push_back({time_, value});
  }

  std::map<std::string, std::string> codes_;
  std::map<std::string, std::vector<Change>> changes_;
  std::uint64_t time_ = 0;
  bool stamped = false;
  std::string problem_;
};

// The time of an access the recorder saw: accesses[i] of a recording started at virtual time
// `start`.
std::uint64_t TimeOf(std::uint64_t start, std::size_t i) { return (start + i + 1) * 1000; }

class TraceTest : public BoardTest {
 protected:
  void Start(sim::TraceOptions options = {}) {
    startedAt = sim::VirtualTime() * 1000;
    std::string error;
    ASSERT_TRUE(sim::TraceTo(path, options, error)) << error;
  }

  // Stops the trace and reads it, well formed.
  Vcd Read() {
    sim::StopTrace();
    Vcd vcd(path);
    EXPECT_EQ(vcd.problem(), "");
    return vcd;
  }

  // fn's accesses, with the virtual time before them.
  Accesses Timed(std::uint64_t& start, const std::function<void()>& fn) {
    start = sim::VirtualTime();
    return Record(fn);
  }

  // X0 takes a well-formed stream of its part: 1924992 writes of conf_data.
  void ConfigureX0() {
    stream = bitgen::MakeStream({bitgen::Part::kX0, 1, 0, 0});
    ASSERT_TRUE(ConfigurePacked(*board, 0, stream));
  }

  void Clock(double mhz) {
    Stdout([&] { board->SetClock(ClockSpec{mhz, 0}); });
  }

  std::uint64_t startedAt = 0;
  TempDir dir;
  std::string path = dir.Path("board.vcd");
  std::vector<std::uint8_t> stream;
};

TEST_F(TraceTest, TheHeaderHoldsEveryScopeAndLineAndTheFileEndsWhereItStopped) {
  Start();
  for (int i = 0; i < 3; ++i) board->ReadRegisterWord(7);
  const std::uint64_t stopped = sim::VirtualTime() * 1000;
  const Vcd vcd = Read();
  for (const char* pe : {"x0", "x1", "x2"}) {
    for (const char* line : {"gsr", "gts", "done", "prog", "clk_run", "hs_en", "hs_host", "hs_pe", "hs"}) {
      EXPECT_TRUE(vcd.Has(std::string("vudor1.") + pe + "." + line)) << pe << "." << line;
    }
  }
  for (const char* fifo : {"a0", "a1", "a2", "a3", "b0", "b1", "b2", "b3"}) {
    for (const char* line : {"empty", "full", "item"}) {
      EXPECT_TRUE(vcd.Has(std::string("vudor1.fifo_") + fifo + "." + line)) << fifo << "." << line;
    }
  }
  for (const char* line : {"en_fifo", "step_busy", "rb_busy", "pe_clock_mhz", "cycles", "irq", "irq_status",
                           "clk", "bus.reg_index", "bus.reg_value", "bus.reg_write", "bus.reg_access"}) {
    EXPECT_TRUE(vcd.Has(std::string("vudor1.") + line)) << line;
  }
  EXPECT_EQ(vcd.end(), stopped);
  for (const std::string& name : vcd.Names()) {
    ASSERT_FALSE(vcd.Changes(name).empty()) << name;
    EXPECT_EQ(vcd.Changes(name)[0].time, startedAt) << name;  // all of them in $dumpvars
  }
  EXPECT_EQ(vcd.At("vudor1.fifo_a0.empty", stopped), 1u);
  EXPECT_EQ(vcd.At("vudor1.en_fifo", stopped), 0u);  // off until X0 holds a configuration
}

TEST_F(TraceTest, TheBusShowsEveryAccessWithItsWordValueAndDirection) {
  Start();
  std::uint64_t start = 0;
  const Accesses accesses = Timed(start, [&] {
    board->WriteRegisterWord(9, 0x1234);
    board->WriteRegisterWord(9, 0x1234);  // the same again: still seen
    board->ReadRegisterWord(9);
  });
  const Vcd vcd = Read();
  ASSERT_EQ(accesses.size(), 3u);
  for (std::size_t i = 0; i < accesses.size(); ++i) {
    const std::uint64_t t = TimeOf(start, i);
    EXPECT_EQ(vcd.At("vudor1.bus.reg_index", t), 9u) << i;
    EXPECT_EQ(vcd.At("vudor1.bus.reg_value", t), 0x1234u) << i;
    EXPECT_EQ(vcd.At("vudor1.bus.reg_write", t), accesses[i].write ? 1u : 0u) << i;
    EXPECT_NE(vcd.At("vudor1.bus.reg_access", t), vcd.At("vudor1.bus.reg_access", t - 1)) << i;
  }
}

TEST_F(TraceTest, ConfigurationPulsesProgAndDoneRisesAtTheLastBitGsrAsTheHostDrivesIt) {
  Start();
  std::uint64_t start = 0;
  const Accesses accesses = Timed(start, [&] {
    board->SetGSR(kPeAll, true);
    ConfigureX0();
    board->SetGSR(kPeX0, false);
  });
  const Vcd vcd = Read();
  std::size_t lastBit = 0, gsrOn = accesses.size(), gsrOff = 0, progOn = accesses.size(), progOff = 0;
  for (std::size_t i = 0; i < accesses.size(); ++i) {
    const sim::Access& a = accesses[i];
    if (a.write && a.index == 5) lastBit = i;
    if (a.write && a.index == 20 && (a.value & 0x10000)) gsrOn = std::min(gsrOn, i);
    if (a.write && a.index == 20 && !(a.value & 0x10000)) gsrOff = i;
    if (a.write && a.index == 4 && (a.value & 1)) progOn = std::min(progOn, i);
    if (a.write && a.index == 4 && !(a.value & 1) && i > progOn && !progOff) progOff = i;
  }
  EXPECT_EQ(vcd.Becomes("vudor1.x0.gsr", 1), (std::vector<std::uint64_t>{TimeOf(start, gsrOn)}));
  EXPECT_EQ(vcd.Becomes("vudor1.x0.gsr", 0).back(), TimeOf(start, gsrOff));
  EXPECT_EQ(vcd.Becomes("vudor1.x0.prog", 1), (std::vector<std::uint64_t>{TimeOf(start, progOn)}));
  EXPECT_EQ(vcd.Becomes("vudor1.x0.prog", 0).back(), TimeOf(start, progOff));
  EXPECT_EQ(vcd.Becomes("vudor1.x0.done", 1), (std::vector<std::uint64_t>{TimeOf(start, lastBit)}));

  // Every access on the bus once, the configuration bits with their values.
  EXPECT_EQ(vcd.Changes("vudor1.bus.reg_access").size(), accesses.size() + 1);  // and x at the start
  std::vector<std::uint64_t> times, values;
  for (std::size_t i = 0; i < accesses.size(); ++i) {
    times.push_back(TimeOf(start, i));
    values.push_back(accesses[i].value);
  }
  EXPECT_TRUE(vcd.At("vudor1.bus.reg_value", times) == values);
  EXPECT_EQ(vcd.At("vudor1.x1.done", vcd.end()), 0u);
  EXPECT_EQ(vcd.At("vudor1.x1.gsr", vcd.end()), 1u);  // still held
}

TEST_F(TraceTest, WithoutConfigurationBitsTheBusLeavesOutConfDataAndWithoutTheBusThereIsNone) {
  Start({true, false});
  ConfigureX0();
  Vcd vcd = Read();
  for (const Vcd::Change& c : vcd.Changes("vudor1.bus.reg_index")) EXPECT_NE(c.value, 5u) << c.time;
  EXPECT_LT(vcd.Changes("vudor1.bus.reg_access").size(), 1000u);
  EXPECT_EQ(vcd.Becomes("vudor1.x0.done", 1).size(), 1u);

  Start({false, true});
  board->ReadRegisterWord(7);
  vcd = Read();
  EXPECT_FALSE(vcd.Has("vudor1.bus.reg_index"));
  EXPECT_TRUE(vcd.Has("vudor1.x0.done"));
}

TEST_F(TraceTest, AFifoFillsWithAWriteAndEmptiesWithARead) {
  board->ResetFifos();  // en_fifo on
  Start();
  const std::uint32_t first[2] = {0x01234567, 0x89ABCDEF}, second[2] = {0xFEEDF00D, 0x5};
  std::uint32_t back[2];
  std::uint64_t start = 0;
  const Accesses accesses = Timed(start, [&] {
    ASSERT_TRUE(board->EnqueueNoWait(first, 8, 5));  // B1: its second word is register 52
    ASSERT_TRUE(board->DequeueNoWait(back, 8, 5));
    ASSERT_TRUE(board->EnqueueNoWait(second, 8, 5));
  });
  const Vcd vcd = Read();
  ASSERT_EQ(accesses.size(), 6u);
  const std::uint64_t filled = TimeOf(start, 1), emptied = TimeOf(start, 3), refilled = TimeOf(start, 5);
  EXPECT_EQ(vcd.Becomes("vudor1.fifo_b1.full", 1), (std::vector<std::uint64_t>{filled, refilled}));
  EXPECT_EQ(vcd.Becomes("vudor1.fifo_b1.full", 0), (std::vector<std::uint64_t>{startedAt, emptied}));
  EXPECT_EQ(vcd.Becomes("vudor1.fifo_b1.empty", 0), (std::vector<std::uint64_t>{filled, refilled}));
  EXPECT_EQ(vcd.At("vudor1.fifo_b1.item", filled), 0x0123456789ABCDEFu);
  EXPECT_EQ(vcd.At("vudor1.fifo_b1.item", refilled), 0xFEEDF00D00000005u);
  EXPECT_EQ(vcd.At("vudor1.fifo_b1.item", filled - 1), kX);
  EXPECT_EQ(vcd.Changes("vudor1.fifo_a0.full").size(), 1u);  // the others stay as they were
}

TEST_F(TraceTest, HandshakeLinesShowWhatEachSideDrivesAndWhatTheHostReads) {
  Start();
  struct Case {
    const char* what;
    std::function<void()> act;
    std::uint64_t en, host, pe, reads;
  };
  const Case cases[] = {
      {"the host drives line 0 with 1", [&] { board->SetHandshake(kPeX1, 1, 1); }, 1, 1, 0, 1},
      {"the PE drives line 1", [&] { sim::SetPeHandshake(1, 2); }, 1, 1, 2, 3},
      {"the host lets go", [&] { board->SetHandshake(kPeX1, 0, 0); }, 0, 0, 2, 2},
      {"the host drives both, the PE 1", [&] {
         board->SetHandshake(kPeX1, 3, 2);
         sim::SetPeHandshake(1, 1);
       }, 3, 2, 1, 2},
  };
  std::vector<std::uint64_t> times;
  for (const Case& c : cases) {
    board->ReadRegisterWord(7);  // each case at a time of its own: a control call happens at the last access's
    c.act();
    times.push_back(sim::VirtualTime() * 1000);
  }
  const Vcd vcd = Read();
  for (std::size_t i = 0; i < times.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_EQ(vcd.At("vudor1.x1.hs_en", times[i]), cases[i].en);
    EXPECT_EQ(vcd.At("vudor1.x1.hs_host", times[i]), cases[i].host);
    EXPECT_EQ(vcd.At("vudor1.x1.hs_pe", times[i]), cases[i].pe);
    EXPECT_EQ(vcd.At("vudor1.x1.hs", times[i]), cases[i].reads);
  }
  EXPECT_EQ(vcd.Changes("vudor1.x0.hs").size(), 1u);  // X0's lines never moved
}

TEST_F(TraceTest, ACountedStepRaisesStepBusyAndDrawsItsCyclesAtTheSynthesizersFrequency) {
  ConfigureX0();
  board->SetGSR(kPeX0, false);
  struct Case {
    double mhz;
    std::int32_t cycles;
  };
  for (const Case c : {Case{25.0, 1}, Case{25.0, 1000}, Case{33.0, 777}, Case{2.5, 100000}}) {
    SCOPED_TRACE(testing::Message() << c.mhz << " MHz, " << c.cycles << " cycles");
    Clock(c.mhz);
    const double mhz = sim::ClockFrequency();
    const std::uint64_t before = sim::CyclesStepped();
    Start();
    std::uint64_t start = 0;
    const Accesses accesses = Timed(start, [&] { ASSERT_TRUE(board->Step(c.cycles)); });
    const Vcd vcd = Read();
    std::size_t count = 0;
    while (count < accesses.size() && !(accesses[count].write && accesses[count].index == 21)) ++count;
    ASSERT_LT(count, accesses.size());
    const std::uint64_t t0 = TimeOf(start, count);
    const std::uint64_t busyEnd = t0 + (static_cast<std::uint64_t>(c.cycles / mhz) + 1) * 1000;
    const std::uint64_t lastEdge = t0 + static_cast<std::uint64_t>(c.cycles * 1000 / mhz);

    EXPECT_EQ(vcd.Becomes("vudor1.step_busy", 1), (std::vector<std::uint64_t>{t0}));
    EXPECT_EQ(vcd.Becomes("vudor1.step_busy", 0).back(), busyEnd);
    EXPECT_EQ(vcd.At("vudor1.cycles", t0), before);
    EXPECT_EQ(vcd.At("vudor1.cycles", lastEdge), before + c.cycles);
    EXPECT_EQ(vcd.Becomes("vudor1.x0.clk_run", 1), (std::vector<std::uint64_t>{t0}));
    EXPECT_NEAR(static_cast<double>(vcd.Becomes("vudor1.x0.clk_run", 0).back()), static_cast<double>(lastEdge), 1.0);
    EXPECT_EQ(vcd.Changes("vudor1.x1.clk_run").size(), 1u);  // X1 holds no configuration

    // Each rising edge half a period after a falling one, a period after the one before; a step
    // longer than the drawn cycles shows its first ones.
    const std::vector<std::uint64_t> rising = vcd.Becomes("vudor1.clk", 1);
    const std::vector<std::uint64_t> falling = vcd.Becomes("vudor1.clk", 0);
    ASSERT_EQ(rising.size(), std::min<std::size_t>(c.cycles, 65536));
    const double period = 1000 / mhz;
    EXPECT_NEAR(static_cast<double>(rising[0] - t0), period / 2, 1.0);
    for (std::size_t k = 1; k < rising.size(); ++k) {
      ASSERT_NEAR(static_cast<double>(rising[k] - rising[k - 1]), period, 1.0) << k;
      ASSERT_NEAR(static_cast<double>(falling[k + 1] - rising[k]), period / 2, 1.0) << k;
    }
    if (rising.size() == static_cast<std::size_t>(c.cycles)) {
      EXPECT_NEAR(static_cast<double>(falling.back()), static_cast<double>(lastEdge), 1.0);
      // At every access of the step, `cycles` counts the rising edges so far.
      for (std::uint64_t t = t0 + 1000; t < lastEdge; t += 1000) {
        const auto edges = std::upper_bound(rising.begin(), rising.end(), t) - rising.begin();
        ASSERT_EQ(vcd.At("vudor1.cycles", t), before + static_cast<std::uint64_t>(edges)) << t;
      }
    } else {
      // After the drawn cycles `cycles` waits for the step's end: a long step stays small.
      const std::uint64_t drawnEnd = falling.back();
      std::size_t after = 0;
      for (const auto& change : vcd.Changes("vudor1.cycles")) after += change.time > drawnEnd;
      EXPECT_EQ(after, 1u);
    }
  }
}

// A model that declares its signals when created and gives them values as it is clocked: the
// cycles it has had, and a phase that flips with every batch. It raises the interrupt once,
// at `interruptAt` cycles.
struct Counter {
  vudor1_pe* pe = nullptr;
  const vudor1_pe_pins* pins = nullptr;
  int countId = -1, phaseId = -1;
  std::vector<int> refused;  // the ids of declarations that must fail
  std::uint64_t cycles = 0, interruptAt = 0;
  bool phase = false;
};
Counter counter;

vudor1_pe_model CounterTable() {
  vudor1_pe_model m{};
  m.abi = VUDOR1_PE_MODEL_ABI;
  m.name = "counter";
  m.create = [](vudor1_pe* pe, const vudor1_pe_pins* pins, const char*, char*, std::size_t) -> void* {
    counter.pe = pe;
    counter.pins = pins;
    counter.countId = pins->trace_signal(pe, "count", 16);
    counter.phaseId = pins->trace_signal(pe, "core.phase", 1);
    for (const char* bad : {"", "count", "two words", ".dot", "dot.", "a..b"}) {
      counter.refused.push_back(pins->trace_signal(pe, bad, 8));
    }
    counter.refused.push_back(pins->trace_signal(pe, "wide", 65));
    counter.refused.push_back(pins->trace_signal(pe, "narrow", 0));
    pins->trace_value(pe, counter.countId, 0xABCDE);  // kept to its 16 bits
    return &counter;
  };
  m.destroy = [](void*) {};
  m.reset = [](void* self) {
    Counter& c = *static_cast<Counter*>(self);
    c.cycles = 0;
    c.pins->trace_value(c.pe, c.countId, 0);
  };
  m.clock = [](void* self, std::uint64_t n) {
    Counter& c = *static_cast<Counter*>(self);
    c.cycles += n;
    c.phase = !c.phase;
    c.pins->trace_value(c.pe, c.countId, c.cycles);
    c.pins->trace_value(c.pe, c.phaseId, c.phase);
    if (c.interruptAt && c.cycles >= c.interruptAt) {
      c.pins->interrupt(c.pe, 0x5A);
      c.interruptAt = 0;
    }
  };
  return m;
}

class ModelTraceTest : public TraceTest {
 protected:
  void SetUp() override {
    TraceTest::SetUp();
    counter = Counter{};
  }
  void TearDown() override {
    sim::Reset();  // the model's table goes with the test
    TraceTest::TearDown();
  }

  void Attach(int pe) {
    std::string error;
    ASSERT_TRUE(sim::AttachModel(pe, &table, "", error)) << error;
  }

  vudor1_pe_model table = CounterTable();
};

TEST_F(ModelTraceTest, AModelsSignalsChangeInTheBoardsTimeUnderItsPesScope) {
  Attach(0);
  for (int id : counter.refused) EXPECT_EQ(id, -1);
  ConfigureX0();
  board->SetGSR(kPeX0, false);
  Clock(25.0);
  Start();  // declared before: the signals are there all the same
  EXPECT_EQ(sim::VirtualTime() * 1000, startedAt);
  ASSERT_TRUE(board->Step(100));
  board->ReadRegisterWord(7);
  const Vcd vcd = Read();
  ASSERT_TRUE(vcd.Has("vudor1.x0.model.count"));
  ASSERT_TRUE(vcd.Has("vudor1.x0.model.core.phase"));
  EXPECT_EQ(vcd.At("vudor1.x0.model.count", startedAt), 0u);  // reset by DONE rising
  const std::uint64_t stepStart = vcd.Becomes("vudor1.step_busy", 1).at(0);
  const std::vector<Vcd::Change>& count = vcd.Changes("vudor1.x0.model.count");
  ASSERT_GE(count.size(), 5u);
  for (std::size_t k = 1; k < count.size(); ++k) {
    // At the end of the microsecond whose cycles it got, as many as the board's clock drew.
    EXPECT_EQ(count[k].time % 1000, 0u) << k;
    EXPECT_GT(count[k].time, stepStart) << k;
    EXPECT_NEAR(static_cast<double>(count[k].value), static_cast<double>(vcd.At("vudor1.cycles", count[k].time)), 1.0) << k;
  }
  EXPECT_EQ(count.back().value, 100u);
  EXPECT_LE(count.back().time, vcd.Becomes("vudor1.step_busy", 0).back());
  EXPECT_EQ(vcd.Changes("vudor1.x0.model.core.phase").size(), count.size());
}

TEST_F(ModelTraceTest, AModelAttachedDuringATraceJoinsItAndADetachedOneReadsX) {
  Start();
  board->ReadRegisterWord(7);
  Attach(1);  // its declarations go into the header's room
  const std::uint64_t attached = sim::VirtualTime() * 1000;
  board->ReadRegisterWord(7);
  sim::DetachModel(1);
  const std::uint64_t detached = sim::VirtualTime() * 1000;
  board->ReadRegisterWord(7);
  const Vcd vcd = Read();
  ASSERT_TRUE(vcd.Has("vudor1.x1.model.count"));
  EXPECT_EQ(vcd.At("vudor1.x1.model.count", attached), 0xBCDEu);
  EXPECT_EQ(vcd.At("vudor1.x1.model.count", detached), kX);
  EXPECT_EQ(vcd.At("vudor1.x1.model.core.phase", detached), kX);

  Start();  // a new trace holds no signals of a model that has gone
  EXPECT_FALSE(Read().Has("vudor1.x1.model.count"));
}

TEST_F(ModelTraceTest, AModelAttachedAgainAndAgainKeepsItsSignalsInOneTrace) {
  Start();
  std::vector<std::uint64_t> attached, detached;
  for (int i = 0; i < 200; ++i) {  // each name takes its room in the header once
    board->ReadRegisterWord(7);
    Attach(1);
    attached.push_back(sim::VirtualTime() * 1000);
    board->ReadRegisterWord(7);
    sim::DetachModel(1);
    detached.push_back(sim::VirtualTime() * 1000);
  }
  board->ReadRegisterWord(7);
  Attach(1);
  attached.push_back(sim::VirtualTime() * 1000);
  const Vcd vcd = Read();  // each name declared once
  EXPECT_EQ(vcd.At("vudor1.x1.model.count", attached), std::vector<std::uint64_t>(attached.size(), 0xBCDE));
  EXPECT_EQ(vcd.At("vudor1.x1.model.count", detached), std::vector<std::uint64_t>(detached.size(), kX));
  EXPECT_EQ(vcd.At("vudor1.x1.model.core.phase", attached.back()), 0u);
}

// A model that gives its values only while a trace is written hears when one starts and ends,
// and what it gives when it starts is in the trace's first values.
std::vector<int> tracingCalls;

TEST_F(ModelTraceTest, AModelHearsWhenTheTraceStartsAndEnds) {
  tracingCalls.clear();
  table.tracing = [](void* self, int on) {
    tracingCalls.push_back(on);
    const Counter& c = *static_cast<Counter*>(self);
    if (on) c.pins->trace_value(c.pe, c.countId, 0x1234);
  };
  Attach(1);
  EXPECT_EQ(tracingCalls, std::vector<int>({0}));
  board->ReadRegisterWord(7);
  Start();
  EXPECT_EQ(tracingCalls, std::vector<int>({0, 1}));
  board->ReadRegisterWord(7);
  const Vcd vcd = Read();
  EXPECT_EQ(tracingCalls, std::vector<int>({0, 1, 0}));
  EXPECT_EQ(vcd.At("vudor1.x1.model.count", startedAt), 0x1234u);
  Attach(2);
  Start();  // both told
  sim::DetachModel(2);
  Attach(2);  // attached during a trace: told at once
  EXPECT_EQ(tracingCalls, std::vector<int>({0, 1, 0, 0, 1, 1, 1}));
}

// Models whose signals cannot be declared in the trace that is written: they are left out, and
// the trace says so once.
std::vector<std::pair<std::string, int>> declared;  // what the model declares: name, width

vudor1_pe_model DeclaringTable() {
  vudor1_pe_model m = CounterTable();
  m.create = [](vudor1_pe* pe, const vudor1_pe_pins* pins, const char*, char*, std::size_t) -> void* {
    for (const auto& [name, width] : declared) pins->trace_value(pe, pins->trace_signal(pe, name.c_str(), width), 0x5A);
    return &counter;
  };
  return m;
}

TEST_F(ModelTraceTest, SignalsThatCannotBeDeclaredAreLeftOutAndToldOnce) {
  const vudor1_pe_model declaring = DeclaringTable();
  auto cycle = [&](const std::vector<std::pair<std::string, int>>& signals) {
    declared = signals;
    std::string error;
    ASSERT_TRUE(sim::AttachModel(1, &declaring, "", error)) << error;
    board->ReadRegisterWord(7);
    sim::DetachModel(1);
  };
  struct Case {
    const char* name;
    std::function<void()> run;
    const char* present;  // a signal in the trace, and one left out of it
    const char* absent;
  };
  const Case cases[] = {
      {"no room left in the header",
       [&] {
         for (int i = 0; i < 400; ++i) cycle({{"s" + std::to_string(i), 1}});
       },
       "vudor1.x1.model.s0", "vudor1.x1.model.s399"},
      {"a name declared before with another width",
       [&] {
         cycle({{"same", 16}});
         cycle({{"same", 8}, {"other", 8}});
         cycle({{"same", 8}});
       },
       "vudor1.x1.model.other", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start();
    const std::string said = Stderr(c.run);
    const Vcd vcd = Read();
    EXPECT_EQ(said, "trace " + path + ": signals of the model of PE 1 could not be declared (no room left in the "
                                      "header, or a name an earlier model declared with another width); the trace "
                                      "leaves them out\n");
    EXPECT_TRUE(vcd.Has(c.present));
    if (c.absent) {
      EXPECT_FALSE(vcd.Has(c.absent));
    }
  }
  // In the second case's trace the 16-bit `same` shows its own model's value only: x from its
  // detach on, whatever the 8-bit ones gave.
  const Vcd vcd(path);
  EXPECT_EQ(vcd.Becomes("vudor1.x1.model.same", 0x5A).size(), 1u);
}

// One scenario traced to VCD and, run again from power-up, to FST, read back through GTKWave's
// fst2vcd: the same signals in the same scopes, each with the same changes at the same times
// (x before a signal's first value is left out: FST holds every variable from its start).
TEST_F(ModelTraceTest, AnFstTraceHoldsWhatTheVcdTraceOfTheSameRunHolds) {
  if (!sim::fst::Available()) {
    std::string error;
    EXPECT_FALSE(sim::TraceTo(dir.Path("board.fst"), {}, error));
    EXPECT_EQ(error, "cannot write the trace " + dir.Path("board.fst") + ": " + sim::fst::kMissing);
    GTEST_SKIP() << sim::fst::kMissing;
  }
  if (std::system("fst2vcd --help >/dev/null 2>&1") != 0) GTEST_SKIP() << "fst2vcd (Debian's gtkwave) is missing";
  const std::uint32_t item[2] = {0x01234567, 0x89ABCDEF};
  std::uint32_t back[2];
  auto traced = [&](const std::string& file) {
    TearDown();
    SetUp();  // from power-up, so that both runs have the same times
    path = file;
    counter.interruptAt = 30;
    Attach(0);
    board->ResetFifos();
    Start({true, true});  // everything, the configuration bits too
    ConfigureX0();
    board->SetGSR(kPeX0, false);
    Clock(25.0);
    EXPECT_TRUE(board->Step(100));
    EXPECT_TRUE(board->EnqueueNoWait(item, 8, 5));
    EXPECT_TRUE(board->DequeueNoWait(back, 8, 5));
    Attach(1);  // joins the trace, leaves it, and takes its variables back
    board->SetHandshake(kPeX1, 1, 1);
    sim::DetachModel(1);
    board->ReadRegisterWord(7);
    Attach(1);
    sim::RaiseInterrupt(0x77);
    board->ReadRegisterWord(7);
    sim::StopTrace();
  };
  traced(dir.Path("board.vcd"));
  const Vcd vcd(dir.Path("board.vcd"));
  traced(dir.Path("board.fst"));
  const std::string converted = dir.Path("converted.vcd");
  ASSERT_EQ(std::system(("fst2vcd -f '" + dir.Path("board.fst") + "' -o '" + converted + "' >/dev/null 2>&1").c_str()), 0);
  const Vcd fst(converted);
  EXPECT_EQ(vcd.problem(), "");
  EXPECT_EQ(fst.problem(), "");
  ASSERT_EQ(fst.Names(), vcd.Names());
  ASSERT_TRUE(vcd.Has("vudor1.x1.model.count"));
  EXPECT_GT(vcd.Changes("vudor1.bus.reg_value").size(), 500000u);  // the configuration's bits
  auto known = [](const std::vector<Vcd::Change>& changes) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> list;
    for (const Vcd::Change& c : changes) {
      if (!list.empty() || c.value != kX) list.emplace_back(c.time, c.value);
    }
    return list;
  };
  for (const std::string& name : vcd.Names()) EXPECT_EQ(known(fst.Changes(name)), known(vcd.Changes(name))) << name;
  EXPECT_EQ(fst.end(), vcd.end());
}

TEST_F(ModelTraceTest, AnInterruptPulsesIrqWithItsStatusWord) {
  counter.interruptAt = 30;
  Attach(0);
  ConfigureX0();
  board->SetGSR(kPeX0, false);
  Clock(25.0);
  Start();
  ASSERT_TRUE(board->Step(100));
  const std::uint64_t raised = sim::VirtualTime() * 1000;
  sim::RaiseInterrupt(0x77);  // from outside: at the time of the last access
  board->ReadRegisterWord(7);
  const Vcd vcd = Read();
  const std::vector<std::uint64_t> rises = vcd.Becomes("vudor1.irq", 1);
  ASSERT_EQ(rises.size(), 2u);
  EXPECT_EQ(vcd.At("vudor1.irq_status", rises[0]), 0x5Au);
  EXPECT_GE(vcd.At("vudor1.x0.model.count", rises[0]), 30u);
  EXPECT_LT(vcd.At("vudor1.x0.model.count", rises[0] - 1000), 30u);
  EXPECT_EQ(vcd.At("vudor1.irq", rises[0] + 499), 1u);
  EXPECT_EQ(vcd.At("vudor1.irq", rises[0] + 500), 0u);
  EXPECT_EQ(rises[1], raised);
  EXPECT_EQ(vcd.At("vudor1.irq_status", raised), 0x77u);
}

TEST_F(TraceTest, AReadbackKeepsRbBusyForItsTime) {
  ConfigureX0();
  Start();
  std::uint64_t start = 0;
  std::int32_t length = 0;
  const Accesses accesses = Timed(start, [&] {
    Stdout([&] { delete[] board->CaptureReadback(kPeX0, length); });
  });
  const Vcd vcd = Read();
  std::size_t trigger = 0;
  while (trigger < accesses.size() && !(accesses[trigger].write && accesses[trigger].index == 8 && (accesses[trigger].value & 1))) ++trigger;
  ASSERT_LT(trigger, accesses.size());
  const std::uint64_t t = TimeOf(start, trigger);
  EXPECT_EQ(vcd.Becomes("vudor1.rb_busy", 1), (std::vector<std::uint64_t>{t}));
  EXPECT_EQ(vcd.Becomes("vudor1.rb_busy", 0).back(), t + (1000 + 240624 / 256) * 1000);
}

TEST_F(TraceTest, ATraceEndedEarlyByResetOrByAnotherIsComplete) {
  ConfigureX0();
  Clock(25.0);
  board->SetGSR(kPeX0, false);
  Start();
  ASSERT_TRUE(board->StartStep(1000000));  // 40 ms: ended long before it is over
  for (int i = 0; i < 10; ++i) board->ReadRegisterWord(7);
  const std::uint64_t reset = sim::VirtualTime() * 1000;
  DropBoard();
  sim::Reset();
  {
    Vcd vcd(path);
    EXPECT_EQ(vcd.problem(), "");
    EXPECT_EQ(vcd.end(), reset);
    EXPECT_EQ(vcd.At("vudor1.step_busy", reset), 1u);
    EXPECT_GT(vcd.Becomes("vudor1.clk", 1).size(), 200u);
  }

  const std::string second = dir.Path("second.vcd");
  Start();
  std::string error;
  ASSERT_TRUE(sim::TraceTo(second, {}, error)) << error;  // the first one ends here
  Vcd first(path);
  EXPECT_EQ(first.problem(), "");
  sim::StopTrace();
  Vcd next(second);
  EXPECT_EQ(next.problem(), "");
}

TEST(TraceEndTest, TheEndOfTheProcessCompletesTheTrace) {
  // A name the child knows too: on Windows it runs the test again from its start.
  const std::string path = testing::TempDir() + "vudor1-trace-at-exit.vcd";
  std::remove(path.c_str());
  EXPECT_EXIT(
      {
        sim::Reset();
        std::string error;
        if (!sim::TraceTo(path, {}, error)) std::_Exit(2);
        sim::SetPeHandshake(0, 3);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
  const Vcd vcd(path);
  EXPECT_EQ(vcd.problem(), "");
  EXPECT_EQ(vcd.At("vudor1.x0.hs_pe", vcd.end()), 3u);
  std::remove(path.c_str());
}

TEST(TraceRefusalTest, APathThatIsNoRegularFileIsRefusedAtOnce) {
  TempDir dir;
  std::vector<std::string> paths = {dir.Path("missing/trace.vcd"), dir.Path(""), std::string()};
#if !defined(_WIN32)
  const std::string fifo = dir.Path("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  paths.push_back(fifo);  // no reader: an open that waited would never return
#endif
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    std::string error;
    EXPECT_FALSE(sim::TraceTo(path, {}, error));
    EXPECT_NE(error.find("cannot write the trace " + path + ": "), std::string::npos) << error;
  }
}

#if !defined(_WIN32)
// A file that cannot grow (RLIMIT_FSIZE standing in for a full disk): a header that cannot be
// written is a refusal; a write that fails later is told once, and the trace goes on without it.
TEST_F(TraceTest, AFileThatCannotBeWrittenIsRefusedOrToldOnce) {
  struct Limit {
    rlimit saved;
    explicit Limit(rlim_t bytes) {
      std::signal(SIGXFSZ, SIG_IGN);
      getrlimit(RLIMIT_FSIZE, &saved);
      rlimit limit = saved;
      limit.rlim_cur = bytes;
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~Limit() { setrlimit(RLIMIT_FSIZE, &saved); }
  };
  {
    Limit limit(1000);
    std::string error;
    EXPECT_FALSE(sim::TraceTo(path, {}, error));
    EXPECT_EQ(error, "cannot write the trace " + path + ": " + std::strerror(EFBIG));
  }
  std::string said;
  {
    Limit limit(200000);
    Start();
    said = Stderr([&] {
      for (int i = 0; i < 20000; ++i) board->WriteRegisterWord(9, static_cast<std::uint32_t>(i));
      sim::StopTrace();
    });
  }
  EXPECT_EQ(said, "trace " + path + ": the file could not be written (" + std::strerror(EFBIG) + "); it ends here\n");
}
#endif

}  // namespace
