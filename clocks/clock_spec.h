// A clock request: frequency and an optional counted step.
#pragma once

#include <cstdint>

struct ClockSpec {
  double frequency;    // MHz
  std::int32_t steps;  // cycles of a counted step; 0 or less: no step
};
