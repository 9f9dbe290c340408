// The memscale example model (examples/memscale), loaded from its shared object into X1's
// socket: the words it scales, the cycles a run takes, when a run starts again, what a reset,
// the host's hand-over and GTS do to a run, the args it refuses, and a run across a snapshot.
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "sim/model_library.h"
#include "tests/test_support.h"
#include "tools/bitgen/bitstream_maker.h"

namespace {

using namespace testsupport;

constexpr std::uint32_t kLastWord = 0x3FFFF;
constexpr std::uint32_t kStart = 0x1, kDone = 0x2;  // handshake lines 0 and 1

std::atomic<std::int32_t> interruptSeen{0};

class MemscaleTest : public BoardTest {
 protected:
  // X1 configured, out of reset, at 25 MHz, with memscale in its socket.
  void SetUp() override {
    BoardTest::SetUp();
    ASSERT_TRUE(ConfigureWellFormed(*board, 1));
    Stdout([&] { board->SetClock(ClockSpec{25.0, 0}); });
    board->SetGSR(kPeX1, false);
  }

  void TearDown() override {
    sim::DetachModel(1);
    BoardTest::TearDown();
  }

  void Attach(const std::string& args = "") {
    std::string error;
    ASSERT_TRUE(sim::AttachModelFile(1, VUDOR1_MEMSCALE_MODEL, args, error)) << error;
  }

  // n into word 0 of bank 0, the words after it.
  void Give(const std::vector<std::uint32_t>& words) {
    std::vector<std::uint32_t> block{static_cast<std::uint32_t>(words.size())};
    block.insert(block.end(), words.begin(), words.end());
    MemoryAddress at{kPeX1, 0, 0};
    ASSERT_TRUE(board->Write(block.data(), at, static_cast<std::int32_t>(block.size() * 4)));
  }

  // Words 1 to n of bank 1, straight from the memory window (no hand-over).
  static std::vector<std::uint32_t> Scaled(std::uint32_t n) {
    const std::uint32_t* bank1 = reinterpret_cast<const std::uint32_t*>(sim::PeMemory() + 0x400000);
    return std::vector<std::uint32_t>(bank1 + 1, bank1 + 1 + n);
  }

  void Request(bool high) { board->SetHandshake(kPeX1, kStart, high ? kStart : 0); }
  bool Finished() { return (board->GetHandshakeValue(kPeX1) & kDone) != 0; }
  void Step(std::int32_t cycles) { ASSERT_TRUE(board->Step(cycles)); }
};

std::vector<std::uint32_t> Times(const std::vector<std::uint32_t>& words, std::uint32_t factor) {
  std::vector<std::uint32_t> out;
  for (std::uint32_t w : words) out.push_back(w * factor);
  return out;
}

struct Factor {
  const char* args;
  std::uint32_t factor;
};
void PrintTo(const Factor& f, std::ostream* os) { *os << '"' << f.args << '"'; }

class MemscaleFactorTest : public MemscaleTest, public testing::WithParamInterface<Factor> {};

TEST_P(MemscaleFactorTest, ScalesTheWordsModulo2To32AndSignalsTheEnd) {
  interruptSeen = 0;
  ASSERT_TRUE(board->StartInterruptThread([](std::int32_t status) { interruptSeen = status; }));
  Attach(GetParam().args);
  const std::vector<std::uint32_t> words = {1, 0, 7, 0x55555556, 0xFFFFFFFF, 0x80000000, 12345};
  Give(words);
  Request(true);
  Step(100);
  EXPECT_TRUE(Finished());
  std::vector<std::uint32_t> expected = Times(words, GetParam().factor);
  expected.push_back(0);  // the word after the n-th stays as it was
  EXPECT_EQ(Scaled(static_cast<std::uint32_t>(expected.size())), expected);
  EXPECT_EQ(sim::PeekRegister(28), 0x5Au);
  for (int i = 0; i < 500 && interruptSeen == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(interruptSeen, 0x5A);
}

INSTANTIATE_TEST_SUITE_P(Args, MemscaleFactorTest,
                         testing::Values(Factor{"", 3}, Factor{"factor=5", 5}, Factor{"factor=0", 0},
                                         Factor{"factor=4294967295", 0xFFFFFFFF}));

TEST_F(MemscaleTest, ARunOfNWordsTakesNPlus2CyclesOneWordACycle) {
  Attach();
  const std::vector<std::uint32_t> words = {10, 20, 30, 40};
  Give(words);
  Request(true);
  Step(1);  // the count
  EXPECT_EQ(Scaled(4), (std::vector<std::uint32_t>{0, 0, 0, 0}));
  Step(2);
  EXPECT_EQ(Scaled(4), (std::vector<std::uint32_t>{30, 60, 0, 0}));
  Step(2);
  EXPECT_EQ(Scaled(4), Times(words, 3));
  EXPECT_FALSE(Finished());
  EXPECT_EQ(sim::PeekRegister(28), 0u);
  Step(1);
  EXPECT_TRUE(Finished());
  EXPECT_EQ(sim::PeekRegister(28), 0x5Au);
}

TEST_F(MemscaleTest, CountsOfNoWordsAndOfMoreThanABankHolds) {
  Attach();
  Give({});
  Request(true);
  Step(2);
  EXPECT_TRUE(Finished());
  EXPECT_EQ(Scaled(1)[0], 0u);

  // A count past the bank's last word stops at that word.
  Request(false);
  Step(1);
  MemoryAddress count{kPeX1, 0, 0}, last{kPeX1, 0, kLastWord};
  ASSERT_TRUE(board->WriteWord(count, 0xFFFFFFFF));
  ASSERT_TRUE(board->WriteWord(last, 9));
  Request(true);
  Step(static_cast<std::int32_t>(kLastWord) + 1);
  EXPECT_FALSE(Finished());
  Step(1);
  EXPECT_TRUE(Finished());
  EXPECT_EQ(board->ReadWord({kPeX1, 1, kLastWord}), 27u);
}

TEST_F(MemscaleTest, OnlyARisingEdgeOfLine0StartsARun) {
  Attach();
  Give({1, 2});
  Request(true);
  Step(4);
  ASSERT_TRUE(Finished());

  // Line 0 still high: no new run, whatever the words.
  Give({5, 6});
  Step(100);
  EXPECT_TRUE(Finished());
  EXPECT_EQ(Scaled(2), (std::vector<std::uint32_t>{3, 6}));

  // Low for a cycle, then high: a new run, line 1 low until it ends.
  Request(false);
  Step(1);
  EXPECT_TRUE(Finished());
  Request(true);
  Step(1);
  EXPECT_FALSE(Finished());
  // Line 0 dropped and raised during the run: the run goes on, and no second one follows.
  Request(false);
  Step(1);
  Request(true);
  Step(2);
  EXPECT_TRUE(Finished());
  EXPECT_EQ(Scaled(2), (std::vector<std::uint32_t>{15, 18}));
  Give({7, 8});
  Step(100);
  EXPECT_EQ(Scaled(2), (std::vector<std::uint32_t>{15, 18}));
}

TEST_F(MemscaleTest, GsrAbandonsARunAndALine0StillHighStartsAFreshOne) {
  Attach();
  std::vector<std::uint32_t> words(100, 1);
  Give(words);
  Request(true);
  Step(102);
  ASSERT_TRUE(Finished());
  Give(std::vector<std::uint32_t>(100, 2));
  Request(false);
  Step(1);
  Request(true);
  Step(50);
  board->SetGSR(kPeX1, true);
  EXPECT_FALSE(Finished());
  board->SetGSR(kPeX1, false);
  Step(101);  // a run continued from word 50 would have ended by now
  EXPECT_FALSE(Finished());
  Step(1);
  EXPECT_TRUE(Finished());
  EXPECT_EQ(Scaled(100), std::vector<std::uint32_t>(100, 6));
}

// A hold of the PE's banks or outputs during a run, from `before` cycles into it on.
struct Hold {
  const char* name;
  std::int32_t before;
  void (*hold)(Vudor1Board&, bool);
};
void PrintTo(const Hold& h, std::ostream* os) { *os << h.name; }
constexpr std::uint32_t kHeldWords = 100;

class MemscaleHoldTest : public MemscaleTest, public testing::WithParamInterface<Hold> {};

// The cycles of a hold pass without loss: a word the PE cannot reach is tried again, and the
// end waits for GTS to drop so that its interrupt reaches the host.
TEST_P(MemscaleHoldTest, AWordOutOfReachIsTriedAgainAndTheEndWaitsForGts) {
  const Hold& h = GetParam();
  Attach();
  std::vector<std::uint32_t> words(kHeldWords), before(kHeldWords, 0);
  for (std::uint32_t i = 0; i < kHeldWords; ++i) {
    words[i] = i + 1;
    if (i + 1 < static_cast<std::uint32_t>(h.before)) before[i] = 3 * words[i];  // the count took one
  }
  Give(words);
  Request(true);
  Step(h.before);
  h.hold(*board, true);
  Step(500);
  EXPECT_EQ(Scaled(kHeldWords), before) << "only the words before the hold";
  EXPECT_EQ(sim::PeekRegister(28), 0u);
  h.hold(*board, false);
  Step(static_cast<std::int32_t>(kHeldWords) + 2 - h.before);
  EXPECT_TRUE(Finished());
  EXPECT_EQ(Scaled(kHeldWords), Times(words, 3));
  EXPECT_EQ(sim::PeekRegister(28), 0x5Au);
}

void HandOver(Vudor1Board& b, bool on) { b.SetHostMemoryAccess(on); }
void Gts(Vudor1Board& b, bool on) { b.SetGTS(kPeX1, on); }

INSTANTIATE_TEST_SUITE_P(Holds, MemscaleHoldTest,
                         testing::Values(Hold{"HandOverAmongTheWords", 40, HandOver},
                                         Hold{"GtsAmongTheWords", 40, Gts},
                                         Hold{"GtsBeforeTheEnd", kHeldWords + 1, Gts}),
                         [](const testing::TestParamInfo<Hold>& info) { return info.param.name; });

TEST_F(MemscaleTest, BadArgsAreRefusedAndTheSocketStaysEmpty) {
  for (const char* args : {"factor=", "factor=x", "factor=-1", "factor=+5", "factor=4294967296",
                           "factor=5 ", " factor=5", "speed=2", "factor"}) {
    SCOPED_TRACE(args);
    std::string error;
    EXPECT_FALSE(sim::AttachModelFile(1, VUDOR1_MEMSCALE_MODEL, args, error));
    EXPECT_EQ(error, std::string("PE 1: the model refused to start: memscale takes no args or "
                                 "\"factor=N\" with N from 0 to 4294967295, not \"") + args + "\"");
  }
  Give({1});
  Request(true);
  Step(10);
  EXPECT_FALSE(Finished());  // the built-in PE drives nothing
  EXPECT_EQ(Scaled(1)[0], 0u);
}

// A snapshot halfway through a run: the restored run ends as the first did, the same words at
// the same access, with the interrupt; a state of another size is refused.
TEST_F(MemscaleTest, ARunGoesOnFromASnapshot) {
  Attach("factor=5");
  std::vector<std::uint32_t> words(1000);
  for (std::uint32_t i = 0; i < words.size(); ++i) words[i] = i + 1;
  Give(words);
  Request(true);
  Step(400);
  const sim::Snapshot s = Snap();
  auto finish = [&] {
    Step(700);
    return std::vector<std::uint64_t>{Scaled(1000)[999], Finished(), sim::PeekRegister(28), sim::VirtualTime()};
  };
  const std::vector<std::uint64_t> first = finish();
  EXPECT_EQ(first, (std::vector<std::uint64_t>{5000, 1, 0x5A, first[3]}));
  Restore(s);
  EXPECT_EQ(Scaled(1000)[999], 0u);  // not yet written at the snapshot
  EXPECT_EQ(finish(), first);

  const vudor1_pe_model* table = nullptr;
  void* library = nullptr;
  std::string error;
  table = sim::OpenModelLibrary(VUDOR1_MEMSCALE_MODEL, library, error);
  ASSERT_NE(table, nullptr) << error;
  char message[128] = "";
  const std::uint8_t shorter[3] = {1, 0, 0};
  void* self = table->create(nullptr, nullptr, "", message, sizeof message);
  EXPECT_EQ(table->restore(self, shorter, sizeof shorter, message, sizeof message), 0);
  EXPECT_STREQ(message, "memscale: not a state of this model (3 bytes)");
  table->destroy(self);
  sim::CloseModelLibrary(library);
}

}  // namespace

// The run's state as signals: seen in the middle of a run, and a poke of n that ends it early.
// GTS, the factor and a state that does not exist cannot be set.
TEST_F(MemscaleTest, ItsStateIsSeenAndSetAsSignals) {
  Attach("factor=2");
  Give({1, 2, 3, 4, 5, 6, 7, 8});
  Request(true);
  Step(4);  // the count, then three words
  auto peek = [](const char* name) {
    sim::DesignSignal signal;
    std::vector<std::uint32_t> words;
    std::string error;
    EXPECT_TRUE(sim::Peek(1, name, signal, words, error)) << error;
    return words.at(0);
  };
  EXPECT_EQ(peek("state"), 1u);
  EXPECT_EQ(peek("next"), 4u);
  EXPECT_EQ(peek("count"), 8u);
  EXPECT_EQ(peek("factor"), 2u);
  std::string error;
  ASSERT_TRUE(sim::Poke(1, "count", {5}, error)) << error;
  Step(3);  // words 4 and 5, then the end
  EXPECT_TRUE(Finished());
  EXPECT_EQ(Scaled(8), (std::vector<std::uint32_t>{2, 4, 6, 8, 10, 0, 0, 0}));
  EXPECT_EQ(peek("state"), 2u);

  for (const char* name : {"factor", "gts"}) {
    EXPECT_FALSE(sim::Poke(1, name, {1}, error));
    EXPECT_EQ(error, std::string("PE 1: the model memscale does not let ") + name + " be set");
  }
  EXPECT_FALSE(sim::Poke(1, "state", {3}, error));
  EXPECT_FALSE(sim::Poke(1, "count", {0x40000}, error));
  EXPECT_EQ(peek("state"), 2u);
  EXPECT_EQ(peek("count"), 5u);
}
