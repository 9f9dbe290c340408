// The design's signals through the simulator's API (sim::Signals, Peek, Poke) over a small model
// table: the list sorted by name, values of every width, the refusals (an empty socket, a model
// without signal functions, unknown names with the closest ones, values too wide, signals that
// cannot be set), and that none of it takes board time or touches a register.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "sim/include/vudor1_pe_model.h"
#include "tests/test_support.h"

namespace {

using namespace testsupport;

// A design of a few signals, one of them wider than 64 bits and one with a name the trace
// would not take; every signal but "flag" can be set.
struct Design {
  std::uint32_t count = 0x1234;
  std::uint32_t flag = 1;
  // Four 32-bit words, lowest first: three full ones give 96 bits and the last holds the remaining
  // 4, so 0xF is its largest legal value.
  std::uint32_t wide[4] = {0x11111111, 0x22222222, 0x33333333, 0x7};  // 100 bits
  std::uint32_t state = 2;
};

// The position of a row in kRows is the signal's index in signal_info, peek and poke alike. "bad
// name" shares its storage with "core.state", so only its name sets it apart.
struct Row {
  const char* name;
  std::uint32_t width;
  std::uint32_t Design::*word;  // the one word of a narrow signal; null for "core.wide"
};
const Row kRows[] = {
    {"core.count", 16, &Design::count},
    {"flag", 1, &Design::flag},
    {"core.wide", 100, nullptr},
    {"bad name", 8, &Design::state},
    {"core.state", 3, &Design::state},
};
constexpr int kRowCount = sizeof kRows / sizeof kRows[0];

Design& Of(void* self) { return *static_cast<Design*>(self); }

// Builds the model's function table. The braces zero it first, so an entry not set here is null.
// The lambdas capture nothing, which lets them convert to plain function pointers; their state
// comes in through self.
vudor1_pe_model Table() {
  vudor1_pe_model m{};
  m.abi = VUDOR1_PE_MODEL_ABI;
  m.name = "signals";
  // Every create makes a fresh Design with the initial values above, owned by whoever holds the
  // returned pointer until destroy deletes it.
  m.create = [](vudor1_pe*, const vudor1_pe_pins*, const char*, char*, std::size_t) -> void* { return new Design; };
  m.destroy = [](void* self) { delete &Of(self); };
  m.reset = [](void*) {};
  m.clock = [](void*, std::uint64_t) {};
  m.signal_count = [](void*) { return kRowCount; };
  // Returns 0 for an index outside kRows. The names are string literals, so the pointer handed out
  // stays valid after the call.
  m.signal_info = [](void*, int i, const char** name, std::uint32_t* width, int* writable) {
    if (i < 0 || i >= kRowCount) return 0;
    *name = kRows[i].name;
    *width = kRows[i].width;
    *writable = std::strcmp(kRows[i].name, "flag") != 0;
    return 1;
  };
  // Relies on a valid index. A narrow signal fills words[0] alone, while "core.wide" copies 16
  // bytes, so the caller's buffer needs four words.
  m.peek = [](void* self, int i, std::uint32_t* words) {
    if (kRows[i].word) {
      words[0] = Of(self).*kRows[i].word;
    } else {
      std::memcpy(words, Of(self).wide, sizeof Of(self).wide);
    }
    return 1;
  };
  // Checks neither width nor permission: it would store 8 in "core.state" and would change "flag".
  // The refusals the tests expect must therefore come from the simulator before this is called.
  m.poke = [](void* self, int i, const std::uint32_t* words) {
    if (kRows[i].word) {
      Of(self).*kRows[i].word = words[0];
    } else {
      std::memcpy(Of(self).wide, words, sizeof Of(self).wide);
    }
    return 1;
  };
  return m;
}

class DesignSignalsTest : public BoardTest {
 protected:
  // Fills socket 1 only; socket 0 stays empty for the test of the empty socket.
  void SetUp() override {
    BoardTest::SetUp();
    table = Table();
    std::string error;
    ASSERT_TRUE(sim::AttachModel(1, &table, "", error)) << error;
  }

  // Uses EXPECT because an ASSERT cannot return from a function that yields a value.
  std::vector<std::uint32_t> Peek(const std::string& name) {
    sim::DesignSignal signal;
    std::vector<std::uint32_t> words;
    std::string error;
    EXPECT_TRUE(sim::Peek(1, name, signal, words, error)) << error;
    return words;
  }

  std::string PokeRefusal(const std::string& name, const std::vector<std::uint32_t>& words) {
    std::string error;
    EXPECT_FALSE(sim::Poke(1, name, words, error));
    return error;
  }

  // Kept as a member so that a test can alter the table and attach it again.
  vudor1_pe_model table;
};

// kRows is deliberately out of name order, so the expected list shows the sorting; "flag" lacks
// "rw" because signal_info reports it as not writable.
TEST_F(DesignSignalsTest, TheListIsSortedByNameWithoutNamesTheTraceRefuses) {
  std::vector<sim::DesignSignal> signals;
  std::string error;
  ASSERT_TRUE(sim::Signals(1, signals, error)) << error;
  std::vector<std::string> lines;
  for (const auto& s : signals) lines.push_back(s.name + " " + std::to_string(s.width) + (s.writable ? " rw" : ""));
  EXPECT_EQ(lines, (std::vector<std::string>{"core.count 16 rw", "core.state 3 rw", "core.wide 100 rw", "flag 1"}));
}

TEST_F(DesignSignalsTest, PeekGivesEveryWidthAndPokeSetsIt) {
  EXPECT_EQ(Peek("core.count"), (std::vector<std::uint32_t>{0x1234}));
  EXPECT_EQ(Peek("core.wide"), (std::vector<std::uint32_t>{0x11111111, 0x22222222, 0x33333333, 0x7}));
  std::string error;
  ASSERT_TRUE(sim::Poke(1, "core.wide", {1, 2, 3, 0xF}, error)) << error;  // the top bit of 100
  EXPECT_EQ(Peek("core.wide"), (std::vector<std::uint32_t>{1, 2, 3, 0xF}));
  ASSERT_TRUE(sim::Poke(1, "core.count", {0xFFFF, 0}, error)) << error;  // a zero word above is no bit
  EXPECT_EQ(Peek("core.count"), (std::vector<std::uint32_t>{0xFFFF}));
}

TEST_F(DesignSignalsTest, NoBoardTimePassesAndNoRegisterIsTouched) {
  const std::uint64_t time = sim::VirtualTime(), accesses = sim::AccessCount();
  std::string error;
  const Accesses made = Record([&] {
    Peek("core.count");
    ASSERT_TRUE(sim::Poke(1, "core.count", {7}, error)) << error;
    std::vector<sim::DesignSignal> signals;
    ASSERT_TRUE(sim::Signals(1, signals, error)) << error;
  });
  EXPECT_TRUE(made.empty());
  EXPECT_EQ(sim::VirtualTime(), time);
  EXPECT_EQ(sim::AccessCount(), accesses);
}

TEST_F(DesignSignalsTest, AValueWiderThanTheSignalOrOneThatCannotBeSetIsRefusedAndChangesNothing) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> words;
    const char* reason;
  };
  // Each value just misses: 8 needs a fourth bit, 0x10000 sets bit 16 of a signal ending at bit
  // 15, and 0x10 in the fourth word sets bit 96 + 4 = 100 where 99 is the last. A set bit in an
  // extra word is refused too. The 0 for "flag" does fit, which leaves permission as the only
  // reason.
  const Case cases[] = {
      {"core.state", {8}, "PE 1: the value does not fit core.state, of 3 bits"},
      {"core.count", {0x10000}, "PE 1: the value does not fit core.count, of 16 bits"},
      {"core.count", {0, 1}, "PE 1: the value does not fit core.count, of 16 bits"},
      {"core.wide", {0, 0, 0, 0x10}, "PE 1: the value does not fit core.wide, of 100 bits"},
      {"core.wide", {0, 0, 0, 0, 1}, "PE 1: the value does not fit core.wide, of 100 bits"},
      {"flag", {0}, "PE 1: the model signals does not let flag be set"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Compared again after the refusal, so a partial write would show: the zero low words offered
    // to "core.wide" differ from what it holds.
    const std::vector<std::uint32_t> before = Peek(c.name);
    EXPECT_EQ(PokeRefusal(c.name, c.words), c.reason);
    EXPECT_EQ(Peek(c.name), before);
  }
  // Without a poke function even a signal reported as writable is refused, with the same message
  // as "flag".
  table.poke = nullptr;  // the board reads the attached copy: attach again
  std::string error;
  ASSERT_TRUE(sim::AttachModel(1, &table, "", error)) << error;
  EXPECT_EQ(PokeRefusal("core.count", {1}), "PE 1: the model signals does not let core.count be set");
}

TEST_F(DesignSignalsTest, AnUnknownNameIsRefusedWithTheClosestNames) {
  struct Case {
    const char* name;
    const char* closest;
  };
  // Each refusal offers three names, nearest first. "bad name" has a row in kRows, yet it is
  // treated as unknown and is not offered.
  const Case cases[] = {
      {"core.cont", "core.count, core.state, core.wide"},
      {"flg", "flag, core.wide, core.count"},
      {"core.wid", "core.wide, core.count, core.state"},
      {"bad name", "flag, core.state, core.wide"},  // a name the board does not show
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::DesignSignal signal;
    std::vector<std::uint32_t> words;
    std::string error;
    EXPECT_FALSE(sim::Peek(1, c.name, signal, words, error));
    EXPECT_EQ(error, std::string("PE 1: the model signals has no signal \"") + c.name + "\"; the closest: " + c.closest);
    // Poke must refuse an unknown name with exactly the text Peek gave.
    EXPECT_EQ(PokeRefusal(c.name, {0}), error);
  }
}

TEST_F(DesignSignalsTest, AnEmptySocketAndAModelWithoutSignalsAreRefusedWithTheReason) {
  std::vector<sim::DesignSignal> signals;
  std::string error;
  EXPECT_FALSE(sim::Signals(0, signals, error));
  EXPECT_EQ(error, "PE 0: no model is in the socket");
  EXPECT_FALSE(sim::Signals(3, signals, error));
  EXPECT_EQ(error, "a PE numbered 3 does not exist");

  // The copy still holds all the signal function pointers, so the refusal rests on the abi number
  // alone. Attaching it replaces the model SetUp put in socket 1.
  vudor1_pe_model older = table;
  older.abi = 2;  // its table ends before the signal functions
  ASSERT_TRUE(sim::AttachModel(1, &older, "", error)) << error;
  sim::DesignSignal signal;
  std::vector<std::uint32_t> words;
  EXPECT_FALSE(sim::Peek(1, "core.count", signal, words, error));
  EXPECT_EQ(error,
            "PE 1: the model signals gives no signals (a Verilog or VHDL model gives them when built with the "
            "option SIGNALS of vudor1_verilog_model or vudor1_vhdl_model)");
  EXPECT_EQ(PokeRefusal("core.count", {1}), error);
}

}  // namespace
