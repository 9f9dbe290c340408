// The interface FPGA's firmware revision and build time, decoded from revision0 and revision1.
#pragma once

#include <cstdint>

class Vudor1Board;

// The release this library is built as.
constexpr std::int32_t kReleaseMajor = 1;
constexpr std::int32_t kReleaseMinor = 9;
constexpr std::int32_t kReleasePatch = 10;

struct InterfaceRevision {
  std::int32_t year, month, day, hour, minute, second;
  std::int32_t major, minor, patch;
  char text[100];

  // Reads both revision registers once and fills every field, text included.
  explicit InterfaceRevision(Vudor1Board& board);
  // Stores the values unchanged; text stays empty.
  InterfaceRevision(std::int32_t year, std::int32_t month, std::int32_t day, std::int32_t hour,
                    std::int32_t minute, std::int32_t second, std::int32_t major,
                    std::int32_t minor, std::int32_t patch);
};
