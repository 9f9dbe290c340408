// Readback capture: the engine's registers, the busy poll, the IF-memory read and the
// unpacking, against what the simulated PEs read back.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "tests/test_support.h"
#include "tools/bitgen/bitstream_maker.h"

namespace {

using testsupport::Accesses;
using testsupport::R;
using testsupport::Stdout;
using testsupport::W;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kEnReadback = 0x100;
constexpr std::uint32_t kBusy = 0x8;

std::uint32_t* IfBank0() { return reinterpret_cast<std::uint32_t*>(sim::IfMemory()); }

class ReadbackTest : public testsupport::BoardTest {
 protected:
  struct Capture {
    Bytes bytes;  // all L + 10 bytes of the buffer
    std::int32_t length = -1;
    std::string out;
    Accesses accesses;
  };

  Capture Run(std::int32_t mask) {
    Capture c;
    std::uint8_t* data = nullptr;
    c.out = Stdout([&] {
      c.accesses = testsupport::Record([&] { data = board->CaptureReadback(mask, c.length); });
    });
    EXPECT_NE(data, nullptr);
    if (data) c.bytes.assign(data, data + c.length + 10);
    delete[] data;
    return c;
  }
};

TEST_F(ReadbackTest, LengthsEndsAndTriggersByPe) {
  struct Case {
    std::int32_t mask;
    std::uint32_t rbEnd;
    std::int32_t length;
    std::uint32_t trigger;  // 0: no flag
  };
  const Case cases[] = {{kPeX0, 144374, 240624, 0x1},
                        {kPeX1, 253008, 421681, 0x2},
                        {kPeX2, 253008, 421681, 0x4},
                        {3, 253008, 421681, 0},
                        {kPeIf, 253008, 421681, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    // Nonzero everywhere, so that the bytes past the words read show as untouched zeros.
    std::fill(IfBank0(), IfBank0() + kBankWords, 0xA5A5A5A5u);
    const std::uint32_t es = sim::PeekRegister(0);

    const Capture got = Run(c.mask);
    EXPECT_EQ(got.length, c.length);

    Accesses start = {R(0, es), W(0, es | kEnReadback), W(9, 0), W(10, c.rbEnd), W(8, 0)};
    if (c.trigger) {
      start.push_back(R(8, 0));
      start.push_back(W(8, c.trigger));
    }
    for (int i = 0; i < 7; ++i) start.push_back(R(1, 0));  // BusDelay(1000)
    ASSERT_GE(got.accesses.size(), start.size());
    EXPECT_EQ(Accesses(got.accesses.begin(), got.accesses.begin() + start.size()), start);

    // Then busy polls, and en_readback switched off again.
    int busyReads = 0;
    for (std::size_t i = start.size(); i + 2 < got.accesses.size(); ++i) {
      ASSERT_EQ(got.accesses[i].index, 8);
      ASSERT_FALSE(got.accesses[i].write);
      if (got.accesses[i].value & kBusy) ++busyReads;
    }
    EXPECT_EQ(Accesses(got.accesses.end() - 3, got.accesses.end()),
              (Accesses{R(8, c.trigger), R(0, es | kEnReadback), W(0, es)}));
    EXPECT_EQ(busyReads > 0, c.trigger != 0);
    EXPECT_EQ(got.out, "Waited " + std::to_string(busyReads + 6) + " bus cycles for readback to complete.\n");

    // W = L / 2 rounded up words are unpacked, two bytes each, nothing after them.
    const std::size_t unpacked = 2 * ((c.length + 1) / 2);
    ASSERT_EQ(got.bytes.size(), static_cast<std::size_t>(c.length) + 10);
    const std::uint8_t data = c.trigger ? 0xFF : 0xA5;  // an unconfigured PE reads back all 1s
    EXPECT_EQ(std::count(got.bytes.begin(), got.bytes.begin() + unpacked, data),
              static_cast<long>(unpacked));
    EXPECT_EQ(std::count(got.bytes.begin() + unpacked, got.bytes.end(), 0),
              static_cast<long>(got.bytes.size() - unpacked));
  }
}

TEST_F(ReadbackTest, EachWordGivesItsLowByteThenItsSecondByte) {
  std::uint32_t* words = IfBank0();
  for (std::uint32_t k = 0; k < 210841; ++k) {
    words[k] = 0xC3C30000u | (((2 * k + 1) & 0xFF) << 8) | ((2 * k) & 0xFF);
  }
  words[1000] = 0x00001234;
  words[210840] = 0xFFFF5678;
  words[210841] = 0x9A9A9A9A;

  // Mask 3 starts no engine: the capture reads what IF bank 0 holds.
  const Capture got = Run(3);
  ASSERT_EQ(got.length, 421681);
  EXPECT_EQ(got.bytes[2000], 0x34);
  EXPECT_EQ(got.bytes[2001], 0x12);
  EXPECT_EQ(got.bytes[421680], 0x78);  // the last data byte: bits 0-7 of word 210840
  EXPECT_EQ(got.bytes[421681], 0x56);
  EXPECT_EQ(got.bytes[421682], 0x00);
  int wrong = 0;
  for (std::uint32_t i = 0; i < 421680; ++i) {
    if (i != 2000 && i != 2001 && got.bytes[i] != (i & 0xFF)) ++wrong;
  }
  EXPECT_EQ(wrong, 0);
}

// What a PE that received stream reads back: bits 0-5 are 1, bits 6-8 are 0 1 1, then the
// configuration bits after the stream's first 40, then 1 bits.
Bytes ExpectedReadback(const Bytes& stream, std::size_t length) {
  Bytes expected(length, 0);
  auto streamBit = [&](std::size_t n) { return (stream[n / 8] >> (7 - n % 8)) & 1; };
  const std::size_t configBits = stream.size() * 8 - 40;
  for (std::size_t n = 0; n < length * 8; ++n) {
    int bit = 1;
    if (n == 6) bit = 0;
    if (n >= 9 && n - 9 < configBits) bit = streamBit(40 + n - 9);
    expected[n / 8] |= static_cast<std::uint8_t>(bit << (n % 8));
  }
  return expected;
}

TEST_F(ReadbackTest, AConfiguredPeReadsBackTheBitsItReceived) {
  struct Case {
    std::int32_t mask;
    bitgen::Part part;
  };
  for (const Case& c : {Case{kPeX0, bitgen::Part::kX0}, Case{kPeX2, bitgen::Part::kX1}}) {
    SCOPED_TRACE(c.mask);
    bitgen::StreamOptions options;
    options.part = c.part;
    options.seed = 5 + c.mask;
    Bytes stream = bitgen::MakeStream(options);
    Bitstream record{};
    std::snprintf(record.path, sizeof record.path, "%s", "generated");
    record.data = stream.data();
    record.length = static_cast<std::int32_t>(stream.size());
    record.peMask = c.mask;
    bool configured = false;
    Stdout([&] { configured = board->Configure(record); });
    ASSERT_TRUE(configured);

    const Capture got = Run(c.mask);
    const Bytes data(got.bytes.begin(), got.bytes.begin() + got.length);
    EXPECT_TRUE(data == ExpectedReadback(stream, static_cast<std::size_t>(got.length)));
  }
}

}  // namespace
