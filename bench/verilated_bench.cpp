// A counted step of 10,000,000 cycles through the Verilated accumulate model in X0's socket,
// beside the same Verilated model clocked by a bare loop (two evaluations a cycle, nothing
// else): what the board and the adapter add to each cycle. The model idles in both: no item
// is offered, B0 has room.
//
// The step runs at the PE clock's frequency in MHz given as the argument: the board hands the
// model that many cycles per register access (one microsecond of board time).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Vaccumulate.h"
#include "board/vudor1_board.h"
#include "sim/sim_board.h"
#include "tools/bitgen/bitstream_maker.h"

namespace {

constexpr std::int32_t kCycles = 10000000;

void Cycles(benchmark::State& state) {
  state.counters["cycles_per_second"] =
      benchmark::Counter(kCycles, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_BareLoop(benchmark::State& state) {
  VerilatedContext context;
  Vaccumulate top(&context, "model");
  top.gsr = 1;
  top.eval();
  top.gsr = 0;
  top.b0_out_ready = 1;
  top.eval();
  for (auto _ : state) {
    for (std::int32_t i = 0; i < kCycles; ++i) {
      top.clk = 0;
      top.eval();
      top.clk = 1;
      top.eval();
    }
    benchmark::DoNotOptimize(top.b0_out_data);
  }
  Cycles(state);
}
BENCHMARK(BM_BareLoop)->Unit(benchmark::kMillisecond);

void BM_CountedStep(benchmark::State& state) {
  sim::Reset();
  auto board = std::make_unique<Vudor1Board>();
  std::string error;
  if (!sim::AttachModelFile(0, VUDOR1_ACCUMULATE_MODEL, "", error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  std::vector<std::uint8_t> stream = bitgen::MakeStream(bitgen::StreamOptions{bitgen::Part::kX0});
  const Bitstream x0{"x0", stream.data(), static_cast<std::int32_t>(stream.size()), kPeX0};
  if (!board->Configure(x0)) {
    state.SkipWithError("X0 not configured");
    return;
  }
  board->SetGSR(kPeX0, false);
  board->SetClock(ClockSpec{static_cast<double>(state.range(0)), 0});
  for (auto _ : state) {
    if (!board->Step(kCycles)) state.SkipWithError("the step did not end");
  }
  Cycles(state);
  sim::DetachModel(0);
}
BENCHMARK(BM_CountedStep)->Arg(25)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
