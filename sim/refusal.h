// The reason of a refusal of the simulator's API, formatted into the caller's error text.
#pragma once

#include <cstdio>
#include <string>

namespace sim {

// Sets error to the formatted reason (at most 1023 bytes) and returns false, for
// `return Refuse(error, ...)`.
template <class... Args>
bool Refuse(std::string& error, const char* format, Args... args) {
  char text[1024];
  std::snprintf(text, sizeof text, format, args...);
  error = text;
  return false;
}

}  // namespace sim
