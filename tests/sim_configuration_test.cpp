// The simulated PEs' DONE rule: DONE rises only for a stream of the part's size whose header
// starts with eight 1 bits and the preamble 0010.
#include <cstdio>
#include <utility>

#include "tests/test_support.h"
#include "tools/bitgen/bitstream_maker.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

class SimConfigurationTest : public testsupport::BoardTest {
 protected:
  // Configures PE pe with the packed stream, handed over as one byte per bit: the form that
  // Configure shifts out unchanged whatever the header says (packed data is told by its header).
  bool Configure(int pe, const Bytes& stream) {
    const auto mask = static_cast<std::uint8_t>(1u << pe);
    Bytes bits(stream.size() * 8);
    const std::int32_t length = BoardCore::ExpandBits(stream.data(), bits.data(), mask,
                                                      static_cast<std::int32_t>(stream.size()));
    Bitstream bitstream{};
    std::snprintf(bitstream.path, sizeof bitstream.path, "pe%d", pe);
    bitstream.data = bits.data();
    bitstream.length = length;
    bitstream.peMask = mask;
    bool result = false;
    testsupport::Stdout([&] { result = board->Configure(bitstream); });
    return result;
  }
};

TEST_F(SimConfigurationTest, DoneStaysLowAfterABadSyncOrPreambleAndRisesAfterAGoodHeader) {
  struct Case {
    int pe;
    bitgen::Part part;
  };
  const Case cases[] = {{0, bitgen::Part::kX0}, {1, bitgen::Part::kX1}, {2, bitgen::Part::kX1}};
  const std::pair<bitgen::BadHeader, const char*> headers[] = {
      {bitgen::BadHeader::kSync, "sync 11111110"}, {bitgen::BadHeader::kPreamble, "preamble 0011"},
      {bitgen::BadHeader::kNone, "well formed"}};
  for (const Case& c : cases) {
    for (const auto& [bad, name] : headers) {
      SCOPED_TRACE("PE " + std::to_string(c.pe) + ", header " + name);
      bitgen::StreamOptions options;
      options.part = c.part;
      options.seed = 21;
      options.badHeader = bad;
      const Bytes stream = bitgen::MakeStream(options);
      ASSERT_EQ(stream.size() * 8, bitgen::PartBits(c.part));
      const bool good = bad == bitgen::BadHeader::kNone;
      EXPECT_EQ(Configure(c.pe, stream), good);
      EXPECT_EQ(sim::IsConfigured(c.pe), good);
    }
  }
}

}  // namespace
