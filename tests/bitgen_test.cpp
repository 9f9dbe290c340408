// The project's bitstream maker: the header every stream starts with, and its file forms.
#include <algorithm>

#include <gtest/gtest.h>

#include "tools/bitgen/bitstream_maker.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(Bitgen, StreamsStartWithOnesThePreambleAndTheirLengthCount) {
  struct Case {
    bitgen::Part part;
    std::uint32_t bits, lengthCount;
    std::size_t bytes;
    Bytes header;  // 11111111 0010 <24-bit count> 1111
  };
  const Case cases[] = {
      {bitgen::Part::kX0, 0, 0, 240624, {0xFF, 0x21, 0xD5, 0xF8, 0x0F}},  // 1924992 = 0x1D5F80
      {bitgen::Part::kX1, 0, 0, 421681, {0xFF, 0x23, 0x37, 0x98, 0x8F}},  // 3373448 = 0x337988
      {bitgen::Part::kX1, 800, 0, 100, {0xFF, 0x20, 0x00, 0x32, 0x0F}},   // its own length: 800 = 0x320
      {bitgen::Part::kX0, 800, 0xABCDEF, 100, {0xFF, 0x2A, 0xBC, 0xDE, 0xFF}},
  };
  for (const Case& c : cases) {
    bitgen::StreamOptions options;
    options.part = c.part;
    options.bits = c.bits;
    options.lengthCount = c.lengthCount;
    const Bytes stream = bitgen::MakeStream(options);
    ASSERT_EQ(stream.size(), c.bytes);
    EXPECT_EQ(Bytes(stream.begin(), stream.begin() + 5), c.header);
  }
  EXPECT_EQ(bitgen::PartBits(bitgen::Part::kX0), 1924992u);
  EXPECT_EQ(bitgen::PartBits(bitgen::Part::kX1), 3373448u);
}

TEST(Bitgen, TheSeedDecidesTheConfigurationBits) {
  bitgen::StreamOptions a;
  a.seed = 3;
  bitgen::StreamOptions b = a;
  b.seed = 4;
  const Bytes one = bitgen::MakeStream(a);
  EXPECT_EQ(one, bitgen::MakeStream(a));
  const Bytes other = bitgen::MakeStream(b);
  EXPECT_TRUE(std::equal(one.begin(), one.begin() + 5, other.begin()));
  EXPECT_FALSE(std::equal(one.begin() + 5, one.end(), other.begin() + 5));
}

TEST(Bitgen, FilesHoldTheStreamBehindAHeaderWithoutFFOrAsLowercaseHex) {
  const Bytes stream = {0xFF, 0x20, 0x0A, 0xB0};
  EXPECT_EQ(bitgen::HexFile(stream), "ff200ab0");

  EXPECT_EQ(bitgen::BitFile(stream, false), stream);
  const Bytes file = bitgen::BitFile(stream, true);
  ASSERT_GT(file.size(), stream.size());
  const std::size_t headerSize = file.size() - stream.size();
  EXPECT_EQ(std::find(file.begin(), file.end(), 0xFF) - file.begin(), static_cast<long>(headerSize));
  EXPECT_TRUE(std::equal(stream.begin(), stream.end(), file.begin() + headerSize));
}

}  // namespace
