// Running, stopping and stepping the board clocks through xn_ctrl_reg and clock_count.
#include <cstdio>

#include "clocks/clocks.h"

#include "board/messages.h"
#include "clocks/clock_table.h"
#include "clocks/flag_poll.h"

namespace {

// Masking keeps the low three bits, so only 0 to 7 compare equal: 8 becomes 0 and -1 becomes 7,
// and both are refused. Zero passes, and Run(0) still sets free_run.
bool IsClockMask(std::int32_t m) { return (m & 7) == m; }

}  // namespace

double StepWaitSeconds(std::uint32_t cycles, double mhz) {
  // Never programmed: the table's first entry, the slowest clock (the table ascends).
  const double clockMHz = mhz > 0.0 ? mhz : kClockTable[0].mhz;
  // For example, 1,000,000 cycles at 0.5 MHz take 2 seconds, which gives a limit of 7.
  return cycles / (clockMHz * 1e6) + kStepGraceSeconds;
}

bool BoardCore::Stop(std::int32_t clockMask) {
  if (!IsClockMask(clockMask)) {
    Print("Stop:  Invalid clock value.\n");
    return false;
  }
  XnCtrlReg& r = xn_ctrl_reg;
  r.Load();
  // Either bit stops both clock 1 and clock 4, whereas Run starts them separately.
  if (clockMask & (kClock1 | kClock4)) {
    r.Stage(r.clk1_run, false);
    r.Stage(r.clk4_run, false);
  }
  if (clockMask & kClock2) r.Stage(r.clk2_run, false);
  r.Commit();
  return true;
}

bool BoardCore::Run(std::int32_t clockMask) {
  if (!IsClockMask(clockMask)) {
    Print("Run:  Invalid clock value.\n");
    return false;
  }
  XnCtrlReg& r = xn_ctrl_reg;
  r.Load();
  if (clockMask & kClock1) r.Stage(r.clk1_run, true);
  if (clockMask & kClock4) r.Stage(r.clk4_run, true);
  if (clockMask & kClock2) r.Stage(r.clk2_run, true);
  r.Stage(r.free_run, true);
  r.Commit();
  return true;
}

bool BoardCore::StopClocks() { return Stop(kClock1 | kClock2); }

bool BoardCore::RunClocks() { return Run(kClock1 | kClock2); }

bool BoardCore::StartStep(std::int32_t cycles) {
  XnCtrlReg& r = xn_ctrl_reg;
  r.Load();
  // step_busy counts only in step mode, with clk2_run on and free_run off; after Run has set
  // free_run, a new step is accepted whatever the flag says.
  if (r.Cached(r.clk2_run) && !r.Cached(r.free_run) && r.Cached(r.step_busy)) {
    Print("Step::Cannot set the clock counter: a previous step command is still running!\n");
    return false;
  }
  r.Stage(r.clk2_run, true);
  r.Stage(r.free_run, false);
  r.Stage(r.clk1_run, true);
  r.Commit();
  // Written after the commit, so the run lines are already in step mode when the count arrives.
  clock_count.StoreValue(static_cast<std::uint32_t>(cycles));
  return true;
}

bool BoardCore::Step(std::int32_t cycles) {
  if (!StartStep(cycles)) return false;

  const double f = currentFrequency;
  // A slower clock gets more reads before step_busy is polled: 41 at 0.5 MHz, 2 at 20 MHz, 1 at
  // 100 MHz.
  const int settleReads = f > 0.0 ? static_cast<int>((f + 20.0) / f) : 13;
  for (int i = 0; i < settleReads; ++i) xn_ctrl_reg.Load();

  XnCtrlReg& r = xn_ctrl_reg;
  // Unsigned from here on: a negative count becomes a huge one and lengthens the limit to match.
  const std::uint32_t count = static_cast<std::uint32_t>(cycles);
  const double limitSeconds = StepWaitSeconds(count, f);
  if (PollWhileSet([&] { return r.Fetch(r.step_busy); }, limitSeconds) < 0) {
    Print("Step: the board did not end a step of %u cycles within %.0f seconds; "
                "giving up.\n", count, limitSeconds);
    return false;
  }
  return true;
}
