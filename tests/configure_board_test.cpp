// ConfigureBoard: the three PEs from three files in one call, then Initialize.
#include <string>

#include "tests/test_support.h"
#include "tools/bitgen/bitstream_maker.h"

namespace {

using testsupport::Stdout;

constexpr std::uint32_t kEnConfig = 0x4;

const char* const kInitialized =
    "Clocks and FIFOS enabled.\nGSR and GTS deasserted.\nHandshake lines tri-stated.\n";

// Both helpers write a generated stream into dir and return what Write gives, which the tests pass
// on as the path. dir is a member, so it lives until the test body has ended and ConfigureBoard
// can still open the files.
class ConfigureBoardTest : public testsupport::BoardTest {
 protected:
  std::string BitFile(bitgen::Part part, const std::string& name) {
    bitgen::StreamOptions options;
    options.part = part;
    options.seed = 5;
    return dir.Write(name, bitgen::BitFile(bitgen::MakeStream(options), true));
  }
  std::string HexFile(bitgen::Part part, const std::string& name) {
    bitgen::StreamOptions options;
    options.part = part;
    options.seed = 6;
    return dir.Write(name, bitgen::HexFile(bitgen::MakeStream(options)));
  }
  testsupport::TempDir dir;
};

TEST_F(ConfigureBoardTest, NullPathsUnconfigureX0X1X2InOrderThenInitialize) {
  // The comparison is exact, so it fixes the order of the three PEs, puts Initialize's lines last
  // and leaves no room for a synthesizer message about the frequency 0.0.
  const std::string out = Stdout([&] { board->ConfigureBoard(nullptr, nullptr, nullptr, 0.0); });
  EXPECT_EQ(out, std::string("Un-configuring PE X0\nUn-configuring PE X1\nUn-configuring PE X2\n") +
                     kInitialized);
  EXPECT_EQ(sim::PeekRegister(0) & kEnConfig, 0u) << "feature 0x1 is switched off at the end";
  for (int pe = 0; pe < 3; ++pe) EXPECT_FALSE(sim::IsConfigured(pe));
}

TEST_F(ConfigureBoardTest, EachPeFromItsFileAndAMissingFileUnconfigures) {
  const std::string x0 = HexFile(bitgen::Part::kX0, "x0.hex");
  const std::string x1 = BitFile(bitgen::Part::kX1, "x1.bit");
  const std::string x2 = dir.Path("missing.bit");
  const std::string out =
      Stdout([&] { board->ConfigureBoard(x0.c_str(), x1.c_str(), x2.c_str(), 25.0); });
  EXPECT_TRUE(sim::IsConfigured(0));
  EXPECT_TRUE(sim::IsConfigured(1));
  EXPECT_FALSE(sim::IsConfigured(2));
  EXPECT_DOUBLE_EQ(sim::ClockFrequency(), 25.0);
  // The Read and Loading lines print the length in bytes: 240624 * 8 = 1924992 bits for X0 and
  // 421681 * 8 = 3373448 bits for X1. Those are the full sizes of the two parts, so no size
  // warning belongs in the text. X2 goes from a failed open to 0 bits read and is then
  // un-configured like a null path.
  const std::string expected =
      "Read 240624 bits from file '" + x0 + "'.\n"
      "Interpreting configuration '" + x0 + "' as a byte-stream...\n"
      "Loading configuration '" + x0 + "' to X0 (240624 bits) ==> Success -- DONE is asserted.\n"
      "Read 421681 bits from file '" + x1 + "'.\n"
      "Interpreting configuration '" + x1 + "' as a byte-stream...\n"
      "Loading configuration '" + x1 + "' to X1 (421681 bits) ==> Success -- DONE is asserted.\n"
      "readBitFile: Couldn't open file '" + x2 + "'\n"
      "Read 0 bits from file '" + x2 + "'.\n"
      "Un-configuring PE X2\n" + kInitialized;
  EXPECT_EQ(out, expected);
  EXPECT_EQ(sim::PeekRegister(0) & kEnConfig, 0u);
}

TEST_F(ConfigureBoardTest, APathTooLongForTheRecordIsTreatedAsUnreadable) {
  // X1 is configured first so that the last check means something: the refused path must clear X1,
  // not just leave it as it was.
  const std::string x1 = BitFile(bitgen::Part::kX1, "x1.bit");
  ASSERT_TRUE(Stdout([&] { board->ConfigureBoard(nullptr, x1.c_str(), nullptr, 0.0); }).find("Success") !=
              std::string::npos);
  // The file name alone is 304 bytes, so the path exceeds 255 whatever directory comes before it.
  const std::string longPath = dir.Path(std::string(300, 'a') + ".bit");
  const std::string out = Stdout([&] { board->ConfigureBoard(nullptr, longPath.c_str(), nullptr, 0.0); });
  EXPECT_NE(out.find("ConfigureBoard: path of X1 is longer than 255 bytes"), std::string::npos) << out;
  EXPECT_NE(out.find("Un-configuring PE X1\n"), std::string::npos) << out;
  EXPECT_FALSE(sim::IsConfigured(1));
}

// The record holds 255 bytes: a name of 127 two-byte characters and one more byte fits, one of
// 128 such characters (256 bytes) does not, though it is only 128 characters long.
TEST_F(ConfigureBoardTest, ThePathsBoundIsInBytes) {
  std::string name;
  for (int i = 0; i < 127; ++i) name += "\xC3\xA9";  // U+00E9, two bytes in UTF-8
  // Both paths are 128 characters long, but 127 * 2 + 1 = 255 bytes and 127 * 2 + 2 = 256 bytes. A
  // bound counted in characters would treat them alike, while here only the second may give the
  // message.
  for (const std::string& path : {name + "a", name + "\xC3\xA9"}) {
    SCOPED_TRACE(path.size());
    const std::string out = Stdout([&] { board->ConfigureBoard(nullptr, path.c_str(), nullptr, 0.0); });
    EXPECT_EQ(out.find("ConfigureBoard: path of X1 is longer than 255 bytes") != std::string::npos,
              path.size() > 255) << out;
  }
}

TEST_F(ConfigureBoardTest, WithoutClockLeavesTheSynthesizerAlone) {
  Stdout([&] { board->ConfigureBoardNoClock(nullptr, nullptr, nullptr); });
  EXPECT_DOUBLE_EQ(sim::ClockFrequency(), 0.0);
}

}  // namespace
