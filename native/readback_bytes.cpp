/*
 * Finds the preamble's bit offset in readback bytes and repacks bytes from a given offset.
 */
#include "native/readback_bytes.h"

namespace tv1 {
namespace {

bool Bit(const std::uint8_t* data, int n) { return (data[n / 8] >> (n % 8)) & 1; }

}  // namespace

int PreamblePosition(const std::uint8_t* data, std::int32_t length) {
  if (!data || length < 2) return -1;
  // At n = 7 the test reaches bit 9, in byte 1, so two bytes suffice.
  for (int n = 3; n <= 7; ++n) {
    if (!Bit(data, n) && Bit(data, n + 1) && Bit(data, n + 2)) return n;
  }
  return -1;
}

void Realign(const std::uint8_t* data, std::int32_t length, int p, std::int8_t* out, std::int32_t count) {
  for (std::int32_t i = 0; i < count && i < length; ++i) {
    // With p = 3, the upper five bits of data[i] land in bits 0 to 4, the low three of data[i + 1]
    // in 5 to 7.
    const unsigned v = (static_cast<unsigned>(data[i]) >> p) | (static_cast<unsigned>(data[i + 1]) << (8 - p));
    out[i] = static_cast<std::int8_t>(v & 0xFF);
  }
}

unsigned char ReverseBits(unsigned char b) {
  unsigned char r = 0;
  // Bit i moves to 7 - i: 0x06 gives 0x60.
  for (int i = 0; i < 8; ++i) r = static_cast<unsigned char>(r | (((b >> i) & 1) << (7 - i)));
  return r;
}

}  // namespace tv1
