// The register model and the configuration shift loop as the driver build compiles them: the
// bus seam is a plain volatile access, and the register window is plain memory (a static
// array standing for the mapped window).
//
// Two ways to run it:
//   vudor1_bench_driver [Google Benchmark options]   times per operation
//   vudor1_bench_driver --count                      one pass of each kernel, for
//       valgrind --tool=callgrind, which counts the instructions of each kernel separately
//       (a callgrind dump per kernel, named after it); tools/bench.sh divides by the operations.
#include <benchmark/benchmark.h>
#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "board/board_core.h"
#include "tools/bitgen/bitstream_maker.h"

#if defined(VUDOR1_BACKEND_SIM)
#error "this benchmark measures the driver build's code path; build it without VUDOR1_BACKEND_SIM"
#endif

namespace {

alignas(64) std::uint32_t registerWindow[64];

// BoardCore with the register window above and nothing behind the operations that need the
// device. Sleep does not sleep: Configure waits 20 ms before shifting, which is not part of the
// loop being measured.
class WindowBoard final : public BoardCore {
 public:
  using BoardCore::conf_data;
  using BoardCore::xn_ctrl_reg;
  WindowBoard() : BoardCore(id_, 0) {
    auto* window = reinterpret_cast<DeviceWord*>(registerWindow);
    xn_ctrl_reg.Place(window, 20);
    conf_prog.Place(window, 4);
    conf_data.Place(window, 5);
    conf_done.Place(window, 6);
  }
  bool Read(void*, MemoryAddress&, std::int32_t) override { return true; }
  bool Write(const void*, MemoryAddress&, std::int32_t) override { return true; }
  bool Reserved9(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) override { return true; }
  bool Readback(std::uint32_t) override { return true; }
  bool Enqueue(const void*, std::int32_t, std::int32_t) override { return true; }
  bool Dequeue(void*, std::int32_t, std::int32_t) override { return true; }
  void Enable(std::int32_t) override {}
  void Disable(std::int32_t) override {}
  void Initialize(double) override {}
  void ConfigureBoard(const char*, const char*, const char*, double) override {}
  bool EnableInterrupts(std::uint32_t) override { return true; }
  bool EnqueueNoWait(const void*, std::int32_t, std::int32_t) override { return true; }
  bool DequeueNoWait(void*, std::int32_t, std::int32_t) override { return true; }
  std::int32_t Sleep(std::int32_t) override { return 0; }
  std::int32_t BusDelay(std::int32_t) override { return 0; }
  bool Open() override { return true; }
  void CloseBoard() override {}

 private:
  static std::int32_t id_;
};
std::int32_t WindowBoard::id_ = 0;

WindowBoard& Board() {
  static WindowBoard board;
  return board;
}

// A packed X1 stream of the part's size, as a bit file holds it.
const Bitstream& X1Stream() {
  static std::vector<std::uint8_t> bytes = bitgen::MakeStream({bitgen::Part::kX1, 7, 0, 0});
  static Bitstream record = [] {
    Bitstream b{};
    std::snprintf(b.path, sizeof b.path, "x1.bit");
    b.data = bytes.data();
    b.length = static_cast<std::int32_t>(bytes.size());
    b.peMask = kPeX1;
    return b;
  }();
  return record;
}

// The kernels. Each makes n operations; noinline so that each is one function to count.

[[gnu::noinline]] void Stores(PeBitsReg& r, std::uint32_t n) {
  for (std::uint32_t i = 0; i < n; ++i) r.Store(i);
}

// One transaction: one Load, two Stage, one Commit (what SetGSR and SetGTS do).
[[gnu::noinline]] void Transactions(XnCtrlReg& r, std::uint32_t n) {
  for (std::uint32_t i = 0; i < n; ++i) {
    r.Load();
    r.Stage(r.gsr_x1, i & 1);
    r.Stage(r.gts_x1, i & 2);
    r.Commit();
  }
}

// The physical limit of the shift loop: one bus write per bit and nothing else.
[[gnu::noinline]] void PlainVolatileStores(DeviceWord* word, std::uint32_t n) {
  for (std::uint32_t i = 0; i < n; ++i) *word = i;
}

[[gnu::noinline]] bool ConfigureX1(WindowBoard& board, const Bitstream& record) {
  return board.Configure(record);
}

constexpr std::uint32_t kCountOps = 10000000;

int Count() {
  WindowBoard& board = Board();
  const Bitstream& x1 = X1Stream();
  auto* word = reinterpret_cast<DeviceWord*>(registerWindow) + 5;
  // The plain loop makes as many stores as the configuration has bits.
  const std::uint32_t bits = static_cast<std::uint32_t>(x1.length) * 8;
  std::printf("ops store=%u transaction=%u plain=%u bits=%u\n", kCountOps, kCountOps, bits, bits);
  std::fflush(stdout);
  CALLGRIND_ZERO_STATS;
  Stores(board.conf_data, kCountOps);
  CALLGRIND_DUMP_STATS_AT("store");
  Transactions(board.xn_ctrl_reg, kCountOps);
  CALLGRIND_DUMP_STATS_AT("transaction");
  PlainVolatileStores(word, bits);
  CALLGRIND_DUMP_STATS_AT("plain");
  ConfigureX1(board, x1);
  CALLGRIND_DUMP_STATS_AT("configure");
  return 0;
}

void BM_DriverStore(benchmark::State& state) {
  for (auto _ : state) Stores(Board().conf_data, 1000);
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_DriverStore);

void BM_DriverTransaction(benchmark::State& state) {
  for (auto _ : state) Transactions(Board().xn_ctrl_reg, 1000);
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_DriverTransaction);

void BM_DriverPlainVolatileStores(benchmark::State& state) {
  auto* word = reinterpret_cast<DeviceWord*>(registerWindow) + 5;
  for (auto _ : state) PlainVolatileStores(word, 1000);
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_DriverPlainVolatileStores);

// The whole X1 configuration through the driver path; items are configuration bits.
void BM_DriverConfigureX1(benchmark::State& state) {
  const Bitstream& x1 = X1Stream();
  for (auto _ : state) benchmark::DoNotOptimize(ConfigureX1(Board(), x1));
  state.SetItemsProcessed(state.iterations() * x1.length * 8);
}
BENCHMARK(BM_DriverConfigureX1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--count") == 0) return Count();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
