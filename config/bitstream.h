// A configuration bitstream as read from a file, ready for the configuration sequencer.
#pragma once

#include <cstdint>

struct Bitstream {
  char path[256];      // the file's path, at most 255 characters; printed as the configuration's name
  std::uint8_t* data;  // heap data owned by the caller after loading, or null
  std::int32_t length; // bytes at data; 0 when there is none
  std::int32_t peMask; // the PEs the data is for
};

constexpr int kMaxBitstreamPath = 255;
