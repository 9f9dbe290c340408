// How long a counted step is waited for before the wait gives up.
#pragma once

#include <cstdint>

// Seconds the step_busy poll of a step of cycles waits: the step's duration at mhz plus a
// grace. With mhz 0 (the synthesizer never programmed) the step is timed at the slowest
// clock the synthesizer can run, so that no legitimate step is abandoned.
double StepWaitSeconds(std::uint32_t cycles, double mhz);
