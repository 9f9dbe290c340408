// Snapshots of the simulated board: each block comes back as it stood; the refusals (a model without save, other models, a trace
// that cannot go back); the file's round trip and the files it refuses; a Board open across a
// restore of a card that was closed, and the reverse.
#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "sim/include/vudor1_pe_model.h"
#include "sim/snapshot_card.h"
#include "tests/test_support.h"

namespace {

using namespace testsupport;

constexpr int kLoopBack = 2;  // A2: no model serves it

std::string RestoreRefusal(const sim::Snapshot& s) {
  std::string error;
  EXPECT_FALSE(sim::RestoreSnapshot(s, error));
  return error;
}

class SnapshotTest : public BoardTest {
 protected:
  void TearDown() override {
    sim::StopTrace();
    for (int pe = 0; pe < 3; ++pe) sim::DetachModel(pe);
    BoardTest::TearDown();
  }
  TempDir files;
};

// One block: `set(k)` puts it into state k through the board or the card's controls, `observe`
// reads what it holds (it may take it out, as a FIFO read does).
struct BlockCase {
  const char* block;
  std::function<void(Vudor1Board&, std::uint32_t)> set;
  std::function<std::vector<std::uint64_t>(Vudor1Board&)> observe;
};

// In state 1, a snapshot; what the block holds then is what it holds after state 2 and a restore.
TEST_F(SnapshotTest, EachBlockComesBackAsItStood) {
  const BlockCase cases[] = {
      {"a register", [](Vudor1Board&, std::uint32_t k) { sim::PokeRegister(24, 0x1000 + k); },
       [](Vudor1Board&) { return std::vector<std::uint64_t>{sim::PeekRegister(24)}; }},
      {"a handshake line", [](Vudor1Board&, std::uint32_t k) { sim::SetPeHandshake(1, k); },
       [](Vudor1Board&) { return std::vector<std::uint64_t>{sim::PeekRegister(18)}; }},
      {"a FIFO queue",
       [](Vudor1Board& b, std::uint32_t k) {
         sim::PokeRegister(0, 0x40);  // en_fifo
         std::uint32_t item[2] = {};
         if (!b.IsFifoEmpty(kLoopBack)) b.DequeueNoWait(item, 8, kLoopBack);  // it holds one
         item[0] = k;
         item[1] = 0xF00 + k;
         b.EnqueueNoWait(item, 8, kLoopBack);
       },
       [](Vudor1Board& b) {
         const std::uint64_t status = sim::PeekRegister(31);
         std::uint32_t item[2] = {};
         b.DequeueNoWait(item, 8, kLoopBack);
         return std::vector<std::uint64_t>{status, std::uint64_t{item[0]} << 32 | item[1]};
       }},
      {"a memory word",
       [](Vudor1Board&, std::uint32_t k) {
         sim::PeMemory()[0x100000 + 8] = static_cast<std::uint8_t>(k);
         sim::IfMemory()[0x1FFFFF] = static_cast<std::uint8_t>(k + 1);
       },
       [](Vudor1Board&) {
         return std::vector<std::uint64_t>{sim::PeMemory()[0x100000 + 8], sim::IfMemory()[0x1FFFFF]};
       }},
      {"the clocks",
       [](Vudor1Board& b, std::uint32_t k) {
         Stdout([&] { b.SetClock(ClockSpec{10.0 * k, 0}); });
         b.Step(100 * k);
       },
       [](Vudor1Board&) {
         return std::vector<std::uint64_t>{static_cast<std::uint64_t>(sim::ClockFrequency() * 1000),
                                           sim::CyclesStepped(), sim::VirtualTime(), sim::AccessCount()};
       }},
      {"the interrupt", [](Vudor1Board&, std::uint32_t k) { sim::RaiseInterrupt(0x40 + k); },
       [](Vudor1Board&) { return std::vector<std::uint64_t>{sim::PeekRegister(28)}; }},
      {"the configuration",
       [](Vudor1Board& b, std::uint32_t k) { ConfigureWellFormed(b, static_cast<int>(k)); },
       [](Vudor1Board&) {
         return std::vector<std::uint64_t>{sim::IsConfigured(0), sim::IsConfigured(1), sim::IsConfigured(2)};
       }},
      {"the stress", [](Vudor1Board&, std::uint32_t k) { sim::Stress(k, 0.125 * k); },
       [](Vudor1Board&) {
         std::uint64_t seed = 0;
         double stall = 0;
         sim::StressInForce(seed, stall);
         return std::vector<std::uint64_t>{seed, static_cast<std::uint64_t>(stall * 1000)};
       }},
  };
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(c.block);
    sim::Reset();
    DropBoard();
    Stdout([&] { Stderr([&] { board = std::make_unique<Vudor1Board>(); }); });
    c.set(*board, 1);
    const sim::Snapshot s = Snap();
    const std::vector<std::uint64_t> then = c.observe(*board);
    Restore(s);
    c.set(*board, 2);
    EXPECT_NE(c.observe(*board), then);  // state 2 differs, so the restore below is seen
    Restore(s);
    EXPECT_EQ(c.observe(*board), then);
  }
}

vudor1_pe_model Unsavable() {
  vudor1_pe_model m{};
  m.abi = VUDOR1_PE_MODEL_ABI;
  m.name = "plain";
  m.create = [](vudor1_pe*, const vudor1_pe_pins*, const char*, char*, std::size_t) -> void* {
    static int self;
    return &self;
  };
  m.destroy = [](void*) {};
  m.reset = [](void*) {};
  m.clock = [](void*, std::uint64_t) {};
  return m;
}

// A model that declares its one signal at its first edge, a late declaration in the trace's
// header, and counts its edges into it.
struct Late {
  vudor1_pe* pe = nullptr;
  const vudor1_pe_pins* pins = nullptr;
  int id = -1;
  std::uint64_t edges = 0;
};
Late late;

vudor1_pe_model LateTable() {
  vudor1_pe_model m = Unsavable();
  m.name = "late";
  m.create = [](vudor1_pe* pe, const vudor1_pe_pins* pins, const char*, char*, std::size_t) -> void* {
    late = Late{pe, pins};
    return &late;
  };
  m.clock = [](void*, std::uint64_t n) {
    if (late.id < 0) late.id = late.pins->trace_signal(late.pe, "edges", 16);
    late.edges += n;
    late.pins->trace_value(late.pe, late.id, late.edges);
  };
  m.save = [](void*, void (*write)(void*, const void*, std::size_t), void* sink, char*, std::size_t) {
    write(sink, &late.id, sizeof late.id);
    write(sink, &late.edges, sizeof late.edges);
    return 1;
  };
  m.restore = [](void*, const void* bytes, std::size_t size, char*, std::size_t) {
    if (size != sizeof late.id + sizeof late.edges) return 0;
    std::memcpy(&late.id, bytes, sizeof late.id);
    std::memcpy(&late.edges, static_cast<const char*>(bytes) + sizeof late.id, sizeof late.edges);
    return 1;
  };
  return m;
}

TEST_F(SnapshotTest, RefusesWhatCannotBeTakenOrPutBack) {
  std::string error;
  const vudor1_pe_model plain = Unsavable();
  ASSERT_TRUE(sim::AttachModel(2, &plain, "", error)) << error;
  sim::Snapshot s;
  EXPECT_FALSE(sim::TakeSnapshot(s, error));
  EXPECT_EQ(error, "the model plain in PE 2 cannot be saved: it has no save");
  sim::DetachModel(2);

  // Other models than at the snapshot: other args, another model, none.
  const vudor1_pe_model lateTable = LateTable();
  ASSERT_TRUE(sim::AttachModel(1, &lateTable, "two", error)) << error;
  const sim::Snapshot withModel = Snap();
  sim::DetachModel(1);
  EXPECT_EQ(RestoreRefusal(withModel), "the snapshot was taken with another set of models: it has the model late in "
                                       "PE 1, the board no model in PE 1 (args \"two\" against \"\")");
  ASSERT_TRUE(sim::AttachModel(1, &lateTable, "three", error)) << error;
  EXPECT_NE(RestoreRefusal(withModel).find("(args \"two\" against \"three\")"), std::string::npos);
  sim::DetachModel(1);
  ASSERT_TRUE(sim::AttachModel(1, &plain, "two", error)) << error;
  EXPECT_NE(RestoreRefusal(withModel).find("the board the model plain in PE 1"), std::string::npos);
  sim::DetachModel(1);
  // A model of the same name without save and restore (its file may have changed since).
  vudor1_pe_model plainLate = plain;
  plainLate.name = "late";
  ASSERT_TRUE(sim::AttachModel(1, &plainLate, "two", error)) << error;
  EXPECT_EQ(RestoreRefusal(withModel), "the model late in PE 1 cannot be restored: it lacks save or restore");
  sim::DetachModel(1);

  // A trace: one started after the snapshot, and an FST trace, cannot go back.
  const sim::Snapshot untraced = Snap();
  ASSERT_TRUE(sim::TraceTo(files.Path("t.vcd"), {}, error)) << error;
  EXPECT_EQ(RestoreRefusal(untraced), "a trace cannot go back in time; stop it first");
  const sim::Snapshot traced = Snap();
  sim::StopTrace();
  ASSERT_TRUE(sim::TraceTo(files.Path("u.vcd"), {}, error)) << error;
  EXPECT_EQ(RestoreRefusal(traced), "a trace cannot go back in time; stop it first");
  sim::StopTrace();
  Restore(traced);  // no trace runs: its position is not needed
  // An FST trace holds no position: taken while it runs, the snapshot cannot go back with it.
  if (sim::TraceTo(files.Path("t.fst"), {}, error)) {
    EXPECT_EQ(RestoreRefusal(Snap()), "a trace cannot go back in time; stop it first");
  }
}

// The trace a snapshot was taken in goes on from there after a restore: the file after it is
// the file of the first run.
TEST_F(SnapshotTest, TheTraceIsCutBackToTheSnapshot) {
  std::string error;
  const std::string path = files.Path("t.vcd");
  ASSERT_TRUE(sim::TraceTo(path, {}, error)) << error;
  board->SetHandshake(kPeX0, 3, 1);
  ASSERT_TRUE(ConfigureWellFormed(*board, 0));  // a long run of configuration bits, late in it
  const sim::Snapshot s = Snap();
  auto more = [&] {
    sim::RaiseInterrupt(0x33);
    board->SetHandshake(kPeX0, 3, 2);
    Stdout([&] { board->SetClock(ClockSpec{33.0, 0}); });
    board->Step(20);
    sim::StopTrace();
    return FileBytes(path);
  };
  const std::vector<std::uint8_t> first = more();
  ASSERT_TRUE(sim::TraceTo(path, {}, error)) << error;  // a trace of its own: refused
  EXPECT_EQ(RestoreRefusal(s), "a trace cannot go back in time; stop it first");
  sim::StopTrace();
  // The same run again, with a restore in the middle.
  sim::Reset();
  DropBoard();
  Stdout([&] { Stderr([&] { board = std::make_unique<Vudor1Board>(); }); });
  ASSERT_TRUE(sim::TraceTo(path, {}, error)) << error;
  board->SetHandshake(kPeX0, 3, 1);
  ASSERT_TRUE(ConfigureWellFormed(*board, 0));
  const sim::Snapshot again = Snap();
  sim::RaiseInterrupt(0x77);
  board->Step(5000);
  Restore(again);
  EXPECT_EQ(more(), first);
}

// Declared since the snapshot: after a restore the file is the file at the snapshot, its
// header's room for late declarations too, and the same edges declare the signal again.
TEST_F(SnapshotTest, ALateDeclarationGoesWithTheRestore) {
  std::string error;
  const vudor1_pe_model table = LateTable();
  ASSERT_TRUE(sim::AttachModel(2, &table, "", error)) << error;
  ASSERT_TRUE(ConfigureWellFormed(*board, 2));
  const std::string path = files.Path("late.vcd");
  ASSERT_TRUE(sim::TraceTo(path, {}, error)) << error;
  const sim::Snapshot s = Snap();
  const std::vector<std::uint8_t> atSnapshot = FileBytes(path);
  board->Step(3);
  Snap();
  const std::vector<std::uint8_t> declared = FileBytes(path);
  ASSERT_NE(std::search(declared.begin(), declared.end(), std::begin("edges"), std::end("edges") - 1), declared.end());
  Restore(s);
  Snap();
  EXPECT_EQ(FileBytes(path), atSnapshot);
  board->Step(3);
  Snap();
  EXPECT_EQ(FileBytes(path), declared);
}

TEST_F(SnapshotTest, AFileHoldsTheBoardAndRefusesWhatIsNotOne) {
  std::string error;
  const vudor1_pe_model table = LateTable();
  ASSERT_TRUE(sim::AttachModel(1, &table, "", error)) << error;
  ASSERT_TRUE(ConfigureWellFormed(*board, 1));
  sim::PeMemory()[0x300004] = 9;
  const sim::Snapshot s = Snap();
  const std::string path = files.Path("board.snap");
  ASSERT_TRUE(sim::WriteSnapshot(s, path, error)) << error;
  const std::vector<std::uint8_t> bytes = FileBytes(path);
  EXPECT_LT(bytes.size(), 600000u);  // X1's configuration bits, one page of memory: no zero pages

  sim::PeMemory()[0x300004] = 1;
  sim::Snapshot read;
  ASSERT_TRUE(sim::ReadSnapshot(path, read, error)) << error;
  EXPECT_EQ(read.bytes, s.bytes);
  EXPECT_EQ(read.trace, nullptr);
  Restore(read);
  EXPECT_EQ(sim::PeMemory()[0x300004], 9);
  EXPECT_TRUE(sim::IsConfigured(1));

  struct Bad {
    const char* what;
    std::vector<std::uint8_t> bytes;
    const char* reason;
  };
  std::vector<std::uint8_t> version = bytes;
  version[8] = 7;
  std::vector<std::uint8_t> longer = bytes;
  longer.push_back(0);
  std::vector<std::uint8_t> length = bytes;
  length[16] = 0xFF;  // the models' section longer than the file
  const Bad bad[] = {
      {"empty", {}, "not a snapshot of the simulated Vudor1 board"},
      {"another magic", {'V', 'U', 'D', 'O', 'R', '1', 'S', 'X', 1, 0, 0, 0}, "not a snapshot of the simulated Vudor1 board"},
      {"another version", version, "the snapshot is of format version 7; this board reads version 1"},
      {"cut in its header", std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 10),
       "the snapshot is damaged or truncated: its version"},
      {"cut in the card", std::vector<std::uint8_t>(bytes.begin(), bytes.end() - 5000),
       "the snapshot is damaged or truncated: the card"},
      {"cut in the memories", std::vector<std::uint8_t>(bytes.begin(), bytes.end() - 1000),
       "the snapshot is damaged or truncated: the memories"},
      {"cut at its end", std::vector<std::uint8_t>(bytes.begin(), bytes.end() - 1),
       "the snapshot is damaged or truncated: the models' states"},
      {"a byte more", longer, "the snapshot is damaged: bytes after its last section"},
      {"a section too long", length, "the snapshot is damaged or truncated: the models"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.what);
    const std::string file = files.Write("bad.snap", b.bytes);
    EXPECT_FALSE(sim::ReadSnapshot(file, read, error));
    EXPECT_EQ(error, b.reason);
  }
  sim::DetachModel(1);
  EXPECT_FALSE(sim::ReadSnapshot(path, read, error));
  EXPECT_NE(error.find("another set of models"), std::string::npos) << error;
  EXPECT_FALSE(sim::ReadSnapshot(files.Path(), read, error));  // a directory
  EXPECT_EQ(error.rfind("cannot read the snapshot " + files.Path() + ": ", 0), 0u) << error;
}

// What a damaged card would make the board do wrong later, not while reading it: a PE receiving
// a stream without its bits (the next conf_data write lands outside them), a clock rate no
// synthesizer word gives or a step longer than clock_count holds (each access clocks the
// models for ever).
TEST_F(SnapshotTest, ACardTheBoardCannotRunIsDamaged) {
  struct Case {
    const char* what;
    std::function<void(sim::Card&)> damage;
    const char* reason;
  };
  const Case cases[] = {
      {"a stream without its bits", [](sim::Card& c) { c.configuration.configuring = 2; }, "configuration bits"},
      {"a PE that does not exist", [](sim::Card& c) { c.configuration.configuring = 8; }, "configuration bits"},
      {"a carry past the rate", [](sim::Card& c) { c.clocks.rateCarry = c.clocks.rateDenominator; }, "the clocks"},
      {"a rate no word gives", [](sim::Card& c) { c.clocks.rateNumerator = 1u << 20; }, "the clocks"},
      {"a step past 32 bits", [](sim::Card& c) { c.clocks.stepLeft = 1ull << 40; }, "the clocks"},
  };
  sim::Card fine = sim::card;
  std::string reason;
  EXPECT_TRUE(sim::snapshot::CardAgrees(fine, sim::card, reason)) << reason;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::Card read = sim::card;
    c.damage(read);
    EXPECT_FALSE(sim::snapshot::CardAgrees(read, sim::card, reason));
    EXPECT_EQ(reason, std::string("the snapshot is damaged: ") + c.reason);
  }
}

// Every byte of a file's card and sockets changed in turn: each is refused or read, none
// crashes (run under the sanitizers).
TEST_F(SnapshotTest, NoDamagedByteCrashesTheReader) {
  sim::Stress(5, 0.5);
  const sim::Snapshot s = Snap();
  sim::Snapshot read;
  std::string error;
  for (std::size_t at = 8; at < s.bytes.size() && at < 4000; ++at) {
    std::vector<std::uint8_t> bytes = s.bytes;
    bytes[at] ^= 0xA5;
    const std::string file = files.Write("bad.snap", bytes);
    if (sim::ReadSnapshot(file, read, error)) sim::RestoreSnapshot(read, error);
  }
  sim::Reset();
  Restore(s);
  EXPECT_EQ(sim::StressText(), "stress: seed 5, stall 0.5");
}

// A Board open across a restore of a card taken closed (and the reverse) goes on with the card
// as restored; nothing hangs or crashes, and the board closes.
TEST_F(SnapshotTest, ABoardOpenOrClosedAcrossARestore) {
  DropBoard();
  const sim::Snapshot closed = Snap();
  Stdout([&] { Stderr([&] { board = std::make_unique<Vudor1Board>(); }); });
  ASSERT_TRUE(ConfigureWellFormed(*board, 0));
  const sim::Snapshot open = Snap();
  Restore(closed);
  EXPECT_FALSE(sim::IsConfigured(0));
  EXPECT_EQ(sim::OpenDeviceHandles(), 1);  // the driver's handles are the process's
  Stdout([&] {
    Stderr([&] {
      board->Step(10);
      board->SetHandshake(kPeX0, 3, 1);
    });
  });
  DropBoard();
  EXPECT_EQ(sim::OpenDeviceHandles(), 0);
  Restore(open);
  EXPECT_TRUE(sim::IsConfigured(0));
  Stdout([&] { Stderr([&] { board = std::make_unique<Vudor1Board>(); }); });
  EXPECT_TRUE(ConfigureWellFormed(*board, 0));
}

}  // namespace
