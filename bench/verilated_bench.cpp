// A counted step of 10,000,000 cycles through the Verilated accumulate model in X0's socket,
// beside the same Verilated model (the same archive, so the same compiler flags) clocked by a
// bare loop (two evaluations a cycle, nothing else): what the board and the adapter add to each
// cycle. Idle: no item is offered, B0 has room. With items: 16 items every 1000 cycles, the
// bare loop holding a0_in_valid for 16 cycles of each 1000 and reading each sum, the board's
// step as the host would make it: 16 items into A0, Step(1000), the 16 sums out of B0.
//
// The step runs at the PE clock's frequency in MHz given as the argument: the board hands the
// model that many cycles per register access (one microsecond of board time).
//
// The *Signals forms run the same steps through accumulate built with SIGNALS (every signal
// public for peek and poke, vudor1_verilog_model's option): what the option costs.
//
// VUDOR1_BENCH_CYCLES (a multiple of 1000) sets another number of cycles, for a short run
// under callgrind.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Vaccumulate.h"
#include "board/vudor1_board.h"
#include "sim/sim_board.h"
#include "tools/bitgen/bitstream_maker.h"

namespace {

const std::int32_t kCycles = [] {
  const char* cycles = std::getenv("VUDOR1_BENCH_CYCLES");
  const long n = cycles ? std::atol(cycles) : 0;
  return n >= 1000 ? static_cast<std::int32_t>(n / 1000 * 1000) : 10000000;
}();
constexpr int kItems = 16;  // every 1000 cycles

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

void BM_BareLoopItems(benchmark::State& state) {
  VerilatedContext context;
  Vaccumulate top(&context, "model");
  top.gsr = 1;
  top.eval();
  top.gsr = 0;
  top.b0_out_ready = 1;
  top.eval();
  std::uint64_t sums = 0;
  for (auto _ : state) {
    for (std::int32_t i = 0; i < kCycles; i += 1000) {
      for (std::int32_t j = 0; j < 1000; ++j) {
        top.a0_in_valid = j < kItems;
        top.a0_in_data = static_cast<std::uint64_t>(j);
        top.clk = 0;
        top.eval();
        top.clk = 1;
        top.eval();
        if (top.b0_out_valid) sums += top.b0_out_data;
      }
    }
    benchmark::DoNotOptimize(sums);
  }
  Cycles(state);
}
BENCHMARK(BM_BareLoopItems)->Unit(benchmark::kMillisecond);

// The board with the accumulate model `model` in X0, configured and out of reset, its clock at
// `mhz`.
std::unique_ptr<Vudor1Board> Board(benchmark::State& state, const char* model) {
  sim::Reset();
  auto board = std::make_unique<Vudor1Board>();
  std::string error;
  if (!sim::AttachModelFile(0, model, "", error)) {
    state.SkipWithError(error.c_str());
    return nullptr;
  }
  std::vector<std::uint8_t> stream = bitgen::MakeStream(bitgen::StreamOptions{bitgen::Part::kX0});
  const Bitstream x0{"x0", stream.data(), static_cast<std::int32_t>(stream.size()), kPeX0};
  if (!board->Configure(x0)) {
    state.SkipWithError("X0 not configured");
    return nullptr;
  }
  board->SetGSR(kPeX0, false);
  board->SetClock(ClockSpec{static_cast<double>(state.range(0)), 0});
  return board;
}

void CountedStep(benchmark::State& state, const char* model) {
  auto board = Board(state, model);
  if (!board) return;
  for (auto _ : state) {
    if (!board->Step(kCycles)) state.SkipWithError("the step did not end");
  }
  Cycles(state);
  sim::DetachModel(0);
}
void BM_CountedStep(benchmark::State& state) { CountedStep(state, VUDOR1_ACCUMULATE_MODEL); }
void BM_CountedStepSignals(benchmark::State& state) { CountedStep(state, VUDOR1_ACCUMULATE_SIGNALS_MODEL); }
BENCHMARK(BM_CountedStep)->Arg(25)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountedStepSignals)->Arg(25)->Arg(100)->Unit(benchmark::kMillisecond);

constexpr int kA0 = 0, kB0 = 4;

void CountedStepItems(benchmark::State& state, const char* model) {
  auto board = Board(state, model);
  if (!board) return;
  std::uint64_t sums = 0;
  for (auto _ : state) {
    for (std::int32_t i = 0; i < kCycles; i += 1000) {
      for (int j = 0; j < kItems; ++j) {
        const std::uint32_t item[2] = {0, static_cast<std::uint32_t>(j)};
        if (!board->EnqueueNoWait(item, 8, kA0)) state.SkipWithError("A0 took no item");
      }
      if (!board->Step(1000)) state.SkipWithError("the step did not end");
      for (int j = 0; j < kItems; ++j) {
        std::uint32_t item[2] = {};
        if (!board->DequeueNoWait(item, 8, kB0)) state.SkipWithError("B0 gave no sum");
        sums += item[1];
      }
    }
  }
  benchmark::DoNotOptimize(sums);
  Cycles(state);
  sim::DetachModel(0);
}
void BM_CountedStepItems(benchmark::State& state) { CountedStepItems(state, VUDOR1_ACCUMULATE_MODEL); }
void BM_CountedStepItemsSignals(benchmark::State& state) {
  CountedStepItems(state, VUDOR1_ACCUMULATE_SIGNALS_MODEL);
}
BENCHMARK(BM_CountedStepItems)->Arg(25)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountedStepItemsSignals)->Arg(25)->Arg(100)->Unit(benchmark::kMillisecond);

// The six register accesses that move an item into A0 and its sum out of B0, made one item at a
// time by the library's C++ (the full flag, the item's two writes; the empty flag, the sum's two
// reads): 16 items in, a step that is not timed, the 16 sums out. Board's array forms make the
// same accesses for the 16 items from one JNI call each way (TransferBench), and are set beside
// this. The time is per round of 16 items.
void BM_ServedItemAccesses(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  auto board = Board(state, VUDOR1_ACCUMULATE_MODEL);
  if (!board) return;
  std::uint64_t sums = 0;
  for (auto _ : state) {
    const Clock::time_point t0 = Clock::now();
    for (int j = 0; j < kItems; ++j) {
      if (!board->OfferItem(kA0, static_cast<std::uint64_t>(j))) state.SkipWithError("A0 took no item");
    }
    const Clock::time_point t1 = Clock::now();
    if (!board->Step(kItems + 4)) state.SkipWithError("the step did not end");
    const Clock::time_point t2 = Clock::now();
    for (int j = 0; j < kItems; ++j) {
      std::uint64_t sum = 0;
      if (!board->PollItem(kB0, sum)) state.SkipWithError("B0 gave no sum");
      sums += sum;
    }
    const Clock::time_point t3 = Clock::now();
    state.SetIterationTime(std::chrono::duration<double>((t1 - t0) + (t3 - t2)).count());
  }
  benchmark::DoNotOptimize(sums);
  sim::DetachModel(0);
}
BENCHMARK(BM_ServedItemAccesses)->Arg(25)->UseManualTime()->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
