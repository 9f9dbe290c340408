// Working on readback bytes as the Java side wants them: finding the preamble, cutting it off.
// Bit n of the data is bit n % 8 of byte n / 8.
#pragma once

#include <cstdint>

namespace tv1 {

// The first n from 3 to 7 where bit n is 0 and bits n + 1 and n + 2 are 1; -1 when the first two
// bytes hold no such n (or there are fewer than two).
int PreamblePosition(const std::uint8_t* data, std::int32_t length);

// out[i] := bits 8i + p to 8i + p + 7 of data, the earliest in bit 0, for every i below both
// count and length; the rest of out is left alone. data must hold length + 1 bytes.
void Realign(const std::uint8_t* data, std::int32_t length, int p, std::int8_t* out, std::int32_t count);

// The byte with its bit order reversed.
unsigned char ReverseBits(unsigned char b);

}  // namespace tv1
