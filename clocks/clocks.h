// The clocks: the synthesizer behind clock_synth, the run lines and counted steps of
// xn_ctrl_reg, and the board's two timing primitives. The operations are members of the board
// classes (board/board_core.h, board/vudor1_board.h); their contracts are here, beside their
// code.
//
// "One transaction of r" is one Load and one Commit of register r: one read, then one write of
// the word with the staged fields. Every access is one 32-bit access of the register window.
// Messages go to standard output. Nothing here takes a lock.
//
// Synthesizer (clocks/clock_synth.cpp; the table in clocks/clock_table.h):
// - BoardCore::SetClock(clock): when clock.frequency differs from the last request, programs
//   the table entry at or below it ("Invalid frequency, using 500 KHz!" outside 0.5 to 100 MHz,
//   and the 0.5 MHz entry): 64 bits through ShiftClockBits, blocking in Sleep(10) after the
//   50th. Then StartStep(clock.steps) for steps > 0. Always true.
// - BoardCore::GetClock(clock): copies currentFrequency and reportedSteps; no access, always
//   true.
// - BoardCore::ShiftClockBits(bits): one write of clock_synth per character (0 for '0', 1 for any
//   other), last character first, each followed by BusDelay(1200): 8 reads of word 1. Prints
//   nothing.
//
// Run, stop and step (clocks/clock_run.cpp). A clock mask (kClock1, kClock2, kClock4) outside 0
// to 7 is refused before any access with "Stop:  Invalid clock value." or "Run:  Invalid clock
// value." and false.
// - BoardCore::Stop(clockMask): one transaction of xn_ctrl_reg clearing clk1_run and clk4_run
//   (for 0x1 or 0x4) and clk2_run (for 0x2); true.
// - BoardCore::Run(clockMask): one transaction setting the selected run fields and free_run;
//   true.
// - BoardCore::StopClocks(), BoardCore::RunClocks(): Stop and Run of kClock1 | kClock2.
// - BoardCore::StartStep(cycles): one read of xn_ctrl_reg; while a step runs (clk2_run,
//   step_busy, no free_run) "Step::Cannot set the clock counter: a previous step command is
//   still running!" and false. Otherwise writes it back with clk1_run and clk2_run on and free_run
//   off, then cycles to clock_count; true. Never blocks.
// - BoardCore::Step(cycles): StartStep, settle reads of xn_ctrl_reg ((f + 20) / f of them at the
//   programmed f MHz, 13 unprogrammed), then a poll of step_busy (clocks/flag_poll.h). Blocks for
//   at most StepWaitSeconds(cycles, f) (clocks/step_wait.h): the step's duration at f (at 0.5 MHz
//   unprogrammed) plus kStepGraceSeconds; then "Step: the board did not end a step of %u cycles
//   within %.0f seconds; giving up." and false.
//
// Timing (clocks/timing.cpp):
// - Vudor1Board::Sleep(ms): blocks for ms milliseconds (0 yields the time slice; ms is taken as
//   unsigned); no access; 0.
// - Vudor1Board::BusDelay(count): ceil(count / 150) reads of register word 1 (none for count 0 or
//   less), returning their sum; does not otherwise block.
#pragma once

#include "board/board_core.h"
#include "clocks/step_wait.h"

// A step's poll gives up after the step's own duration plus this.
constexpr double kStepGraceSeconds = 5.0;
