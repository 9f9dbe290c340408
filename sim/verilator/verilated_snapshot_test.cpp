// Snapshots with a Verilated model: accumulate (examples/, built SAVABLE; in Verilog, and in
// VHDL where GHDL is installed) under stress, a snapshot in the middle of its run while a trace
// runs; the run after a restore gives the same items, the same counters and the same trace
// bytes as the run after the snapshot did, and so does the snapshot read back from its file. A
// model built without SAVABLE refuses, naming it.
#include <string>
#include <vector>

#include "tests/test_support.h"
#include "tools/bitgen/bitstream_maker.h"

namespace {

using namespace testsupport;

constexpr int kA0 = 0, kB0 = 4;

class VerilatedSnapshotTest : public BoardTest {
 protected:
  void TearDown() override {
    sim::StopTrace();
    sim::DetachModel(0);
    BoardTest::TearDown();
  }

  void Start(const char* model, const std::string& args = "") {
    std::string error;
    ASSERT_TRUE(sim::AttachModelFile(0, model, args, error)) << error;
    bitgen::StreamOptions options;
    options.part = bitgen::Part::kX0;
    const std::string x0 = files.Write("x0.bit", bitgen::BitFile(bitgen::MakeStream(options), false));
    Stdout([&] { board->ConfigureBoard(x0.c_str(), nullptr, nullptr, 25.0); });
    board->StopClocks();
    board->SetGSR(kPeX0, true);
    board->SetGSR(kPeX0, false);
  }

  // Items first to first + 11 into A0, in two steps; what came out of B0, and the counters.
  std::vector<std::uint64_t> Run(std::uint64_t first) {
    std::vector<std::uint64_t> seen;
    for (int half = 0; half < 2; ++half) {
      for (std::uint64_t k = 0; k < 6; ++k) {
        const std::uint64_t item = first + 6 * half + k;
        const std::uint32_t words[2] = {static_cast<std::uint32_t>(item >> 32), static_cast<std::uint32_t>(item)};
        board->EnqueueNoWait(words, 8, kA0);
      }
      board->Step(40);
      while (!board->IsFifoEmpty(kB0)) {
        std::uint32_t words[2] = {};
        board->DequeueNoWait(words, 8, kB0);
        seen.push_back(std::uint64_t{words[0]} << 32 | words[1]);
      }
    }
    seen.insert(seen.end(), {sim::VirtualTime(), sim::AccessCount(), sim::CyclesStepped()});
    return seen;
  }

  TempDir files;
};

// accumulate in Verilog, and in VHDL where GHDL built it.
const char* const kModels[] = {
    VUDOR1_ACCUMULATE_MODEL,
#if defined(VUDOR1_ACCUMULATE_VHDL_MODEL)
    VUDOR1_ACCUMULATE_VHDL_MODEL,
#endif
};

TEST_F(VerilatedSnapshotTest, TheRunFromARestoreIsTheRunFromTheSnapshot) {
  for (const char* model : kModels) {
    SCOPED_TRACE(model);
    sim::Reset();
    DropBoard();
    Stdout([&] { Stderr([&] { board = std::make_unique<Vudor1Board>(); }); });
    ASSERT_TRUE(sim::Stress(11, 0.3));
    Start(model);
    std::string error;
    const std::string trace = files.Path("run.vcd");
    ASSERT_TRUE(sim::TraceTo(trace, {}, error)) << error;
    Run(1);
    const sim::Snapshot middle = Snap();
    const std::size_t atSnapshot = FileBytes(trace).size();
    const std::vector<std::uint64_t> first = Run(100);
    Snap();  // the trace file written up to here
    const std::vector<std::uint8_t> firstTrace = FileBytes(trace);
    ASSERT_GT(firstTrace.size(), atSnapshot + 1000);
    ASSERT_GE(first.size(), 3u + 12u);  // every item came out, under stress too

    Restore(middle);
    EXPECT_EQ(FileBytes(trace).size(), atSnapshot);
    EXPECT_EQ(Run(100), first);
    Snap();
    EXPECT_EQ(FileBytes(trace), firstTrace);

    // From its file, without the trace: the same items and counters.
    sim::StopTrace();
    const std::string path = files.Path("middle.snap");
    ASSERT_TRUE(sim::WriteSnapshot(middle, path, error)) << error;
    sim::Snapshot read;
    ASSERT_TRUE(sim::ReadSnapshot(path, read, error)) << error;
    Restore(read);
    EXPECT_EQ(Run(100), first);
  }
}

// The model's own VCD file cannot go back: after a restore it goes on at later times, its times
// still increasing, with every dump taken (Verilator would print a warning for a dump it drops).
TEST_F(VerilatedSnapshotTest, TheModelsOwnVcdFileGoesOnAfterARestore) {
  const std::string vcd = files.Path("design.vcd");
  Start(VUDOR1_ACCUMULATE_MODEL, "vcd=" + vcd);
  Run(1);
  const sim::Snapshot s = Snap();
  Run(100);
  const std::string said = Stdout([&] {
    Restore(s);
    Run(100);
  });
  EXPECT_EQ(said.find("Warning"), std::string::npos) << said;
  sim::DetachModel(0);  // the file complete
  const std::vector<std::uint8_t> bytes = FileBytes(vcd);
  const std::string text(bytes.begin(), bytes.end());
  std::uint64_t last = 0;
  bool increasing = true;
  int times = 0;
  for (std::size_t at = text.find("\n#"); at != std::string::npos; at = text.find("\n#", at + 1), ++times) {
    const std::uint64_t t = std::stoull(text.substr(at + 2));
    increasing = increasing && (times == 0 || t > last);
    last = t;
  }
  EXPECT_TRUE(increasing);
  EXPECT_GT(times, 100);
}

TEST_F(VerilatedSnapshotTest, AModelBuiltWithoutSavableRefuses) {
  Start(VUDOR1_PROBE_MODEL);
  sim::Snapshot s;
  std::string error;
  EXPECT_FALSE(sim::TakeSnapshot(s, error));
  EXPECT_NE(error.find("the model vudor1_probe in PE 0"), std::string::npos) << error;
  EXPECT_NE(error.find("built without SAVABLE"), std::string::npos) << error;
}

}  // namespace
