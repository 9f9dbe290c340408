// The readback bytes as the Java side gets them: where the preamble ends, the re-aligned
// bytes, and the bit reversal.
#include <vector>

#include <gtest/gtest.h>

#include "native/readback_bytes.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(ReadbackBytes, PreambleIsTheFirstZeroFollowedByTwoOnesFromBitThree) {
  struct Case {
    Bytes data;
    int p;
  };
  const Case cases[] = {
      {{0x80, 0x01}, 6},  // bits 3, 4 and 5 fail; bit 6 is 0, bits 7 and 8 are 1
      {{0x30, 0x00}, 3},
      {{0xBF, 0x01}, 6},  // what the simulated board reads back
      {{0x00, 0x03}, 7},  // the two ones lie in the second byte
      {{0x60, 0x00}, 4},
      {{0xFF, 0xFF}, -1},
      {{0x00, 0x00}, -1},
      {{0x30}, -1},       // the search needs two bytes
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tv1::PreamblePosition(c.data.data(), static_cast<std::int32_t>(c.data.size())), c.p)
        << testing::PrintToString(c.data);
  }
}

TEST(ReadbackBytes, RealignTakesEightBitsFromPOnAndLeavesTheRestAlone) {
  // length 3: the data hold 4 bytes, and no more is read.
  const Bytes data = {0x80, 0x01, 0xF0, 0x5A};
  std::vector<std::int8_t> out(6, 0x55);
  tv1::Realign(data.data(), 3, 6, out.data(), static_cast<std::int32_t>(out.size()));
  EXPECT_EQ(static_cast<std::uint8_t>(out[0]), 0x06);  // (0x80 >> 6) | (0x01 << 2)
  EXPECT_EQ(static_cast<std::uint8_t>(out[1]), 0xC0);  // (0x01 >> 6) | (0xF0 << 2)
  EXPECT_EQ(static_cast<std::uint8_t>(out[2]), 0x6B);  // (0xF0 >> 6) | (0x5A << 2)
  EXPECT_EQ(out[3], 0x55);
  EXPECT_EQ(out[4], 0x55);
  EXPECT_EQ(out[5], 0x55);

  // A destination shorter than the data takes only what fits.
  std::vector<std::int8_t> one(1, 0);
  tv1::Realign(data.data(), 3, 3, one.data(), 1);
  EXPECT_EQ(static_cast<std::uint8_t>(one[0]), 0x30);  // (0x80 >> 3) | (0x01 << 5)
}

TEST(ReadbackBytes, ReverseBitsMirrorsTheByte) {
  EXPECT_EQ(tv1::ReverseBits(0x01), 0x80);
  EXPECT_EQ(tv1::ReverseBits(0xA0), 0x05);
  EXPECT_EQ(tv1::ReverseBits(0x12), 0x48);
  EXPECT_EQ(tv1::ReverseBits(0xFF), 0xFF);
  EXPECT_EQ(tv1::ReverseBits(0x00), 0x00);
  for (int b = 0; b < 256; ++b) {
    for (int i = 0; i < 8; ++i) {
      const bool in = (b >> i) & 1;
      const bool mirrored = (tv1::ReverseBits(static_cast<unsigned char>(b)) >> (7 - i)) & 1;
      ASSERT_EQ(in, mirrored) << b << " bit " << i;
    }
  }
}

}  // namespace
