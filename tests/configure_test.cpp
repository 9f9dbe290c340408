// The configuration sequencer as the board sees it: PROG pulse, DONE checks, the shifted bits,
// the enable features, and what the simulated PEs make of the streams.
#include <cstdio>

#include "tests/test_support.h"
#include "tools/bitgen/bitstream_maker.h"

namespace {

using testsupport::Accesses;
using testsupport::R;
using testsupport::Stdout;
using testsupport::W;
using testsupport::WritesTo;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kEnConfig = 0x4;
constexpr std::uint32_t kEnFifo = 0x40;

// The leading newline ends the Loading line, which stops after the arrow. The success text has
// none because it continues that line.
const std::string kNotDone = "\n** Configuration failed!!  DONE is not asserted!\n";
const std::string kDone = "Success -- DONE is asserted.\n";

std::string ByteStream(const std::string& path) {
  return "Interpreting configuration '" + path + "' as a byte-stream...\n";
}
// bits is the number of configuration bits: eight for each byte of packed data, one for each byte
// otherwise, and a negative length just as the record gives it.
std::string Warning(const std::string& path, long bits, long expected, const std::string& pe,
                    const std::string& part) {
  return "** WARNING:  Bitstream " + path + " contains " + std::to_string(bits) +
         " bits of configuration data; " + std::to_string(expected) + " bits are\n" +
         "             expected for PE " + pe + ", because it is a Xilinx " + part + " part.\n";
}
// length is the record's own length, not the bit count of the warning. Three packed bytes show up
// as 24 in the warning and as 3 here.
std::string Loading(const std::string& path, const std::string& pe, long length) {
  return "Loading configuration '" + path + "' to " + pe + " (" + std::to_string(length) + " bits) ==> ";
}

// With bits left at 0 the stream has the part's full length, 240624 bytes for kX0 and 421681 for
// kX1. Any other value sets the length in bits, which is how a short stream is made.
Bytes Stream(bitgen::Part part, std::uint32_t bits = 0) {
  bitgen::StreamOptions options;
  options.part = part;
  options.seed = 11;
  options.bits = bits;
  return bitgen::MakeStream(options);
}

class ConfigureTest : public testsupport::BoardTest {
 protected:
  struct Outcome {
    bool result = false;
    std::string out;
    Accesses accesses;
  };

  // The record only points at data, so the caller must keep the bytes alive until Configure
  // returns. length is passed separately so that a test can pair null data with a positive length,
  // or real data with a negative one.
  static Bitstream MakeRecord(std::int32_t mask, std::uint8_t* data, std::int32_t length,
                              const std::string& path) {
    Bitstream bitstream{};
    std::snprintf(bitstream.path, sizeof bitstream.path, "%s", path.c_str());
    bitstream.data = data;
    bitstream.length = length;
    bitstream.peMask = mask;
    return bitstream;
  }

  // Configure with a record of the mask, the data (none when empty) and the path; the
  // accesses are recorded when asked for.
  Outcome Run(std::int32_t mask, Bytes data, const std::string& path, bool record = true) {
    // data is a by-value parameter, so the pointer put in the record stays valid for the whole
    // call. Empty data becomes a null pointer, which makes Configure un-configure the PE.
    return Run(MakeRecord(mask, data.empty() ? nullptr : data.data(),
                          static_cast<std::int32_t>(data.size()), path),
               record);
  }

  // Each shifted bit is one register write, more than three million for a full X1 stream, so tests
  // that need only the result and the text pass record as false. accesses is then empty, which
  // must not be read as an untouched board.
  Outcome Run(const Bitstream& bitstream, bool record = true) {
    Outcome o;
    auto configure = [&] { o.result = board->Configure(bitstream); };
    o.out = testsupport::Stdout([&] {
      if (record) {
        o.accesses = testsupport::Record(configure);
      } else {
        configure();
      }
    });
    return o;
  }

  static std::uint32_t EnableStatus() { return sim::PeekRegister(0); }
};

TEST_F(ConfigureTest, MasksBeyondThePesAreRefusedWithoutTouchingTheBoard) {
  // 9 is 0x8 plus the bit of X0: one valid PE in the mask does not save it.
  for (std::int32_t mask : {8, 9}) {
    const Outcome o = Run(mask, Stream(bitgen::Part::kX1), "x1.bit");
    EXPECT_FALSE(o.result);
    EXPECT_EQ(o.out, "Configure: invalid PE specifier '" + std::to_string(mask) + "'.\n");
    EXPECT_TRUE(o.accesses.empty());
  }
}

// Whatever length the record gives: without data there is nothing to shift.
TEST_F(ConfigureTest, NoDataUnconfiguresWithAProgPulseAndLeavesConfigOn) {
  for (std::int32_t length : {0, 421681, -1}) {
    SCOPED_TRACE(length);
    // Each pass configures X1 anew; otherwise the check that it ends up un-configured would hold
    // from the pass before.
    ASSERT_TRUE(Run(kPeX1, Stream(bitgen::Part::kX1), "x1.bit", false).result);
    ASSERT_TRUE(sim::IsConfigured(1));
    const std::uint32_t es = EnableStatus();

    const Outcome o = Run(MakeRecord(kPeX1, nullptr, length, "x1.bit"));
    EXPECT_TRUE(o.result);
    EXPECT_EQ(o.out, "Un-configuring PE X1\n");
    // Register 4 takes the PROG pulse, the mask and then 0, and register 6 is read once for DONE.
    // No write to register 0 follows, so en_config stays on, unlike after a configuration whose
    // bits were shifted.
    EXPECT_EQ(o.accesses, (Accesses{R(0, es), W(0, es | kEnConfig), W(4, 2), W(4, 0), R(6, 0)}));
    EXPECT_FALSE(sim::IsConfigured(1));
    EXPECT_EQ(EnableStatus(), es | kEnConfig);
  }
}

// Data with a negative length is warned about as that many bits, PROG is pulsed, nothing is
// shifted, and DONE stays low: a failed configuration, not an un-configure.
TEST_F(ConfigureTest, DataWithANegativeLengthShiftsNothingAndFails) {
  struct Case {
    std::int32_t mask;
    Bytes data;
    std::int32_t length;
  };
  const Case cases[] = {
      {kPeX0, {0x00, 0x01, 0x02}, -5},
      {kPeX1, {0xFF, 0x2F, 0x80}, -1},  // a byte-stream header, but not a byte-stream length
  };
  // The case is copied because the record needs a pointer to non-const bytes.
  for (Case c : cases) {
    SCOPED_TRACE(c.mask);
    Stdout([&] { board->Enable(kFeatureFifo); });
    const std::uint32_t es = EnableStatus();
    const std::string pe = PeName(c.mask);
    const bool x0 = c.mask == kPeX0;

    const Outcome o = Run(MakeRecord(c.mask, c.data.data(), c.length, "bad.bit"));
    EXPECT_FALSE(o.result);
    EXPECT_EQ(o.out, Warning("bad.bit", c.length, x0 ? 1924992 : 3373448, pe, x0 ? "XC4085XL" : "XC40150XV") +
                         Loading("bad.bit", pe, c.length) + kNotDone);
    // en_fifo goes off for X0 and stays off; X1 leaves it alone.
    const std::uint32_t during = x0 ? es & ~kEnFifo : es;
    Accesses expected;
    if (x0) expected = {R(0, es), W(0, during)};
    // The two reads of register 6 are the DONE check after PROG and the one after shifting. They
    // stand side by side because no write to conf_data comes between them. The last pair of
    // accesses switches en_config off again.
    for (const sim::Access& a : {R(0, during), W(0, during | kEnConfig), W(4, c.mask), W(4, 0), R(6, 0),
                                 R(6, 0), R(0, during | kEnConfig), W(0, during)}) {
      expected.push_back(a);
    }
    EXPECT_EQ(o.accesses, expected);
    EXPECT_EQ(EnableStatus(), during);
  }
}

TEST_F(ConfigureTest, PackedBitsGoOutMostSignificantFirstAsTheMask) {
  Stdout([&] { board->Enable(kFeatureFifo); });
  const std::uint32_t es = EnableStatus();
  ASSERT_TRUE(es & kEnFifo);

  const Outcome o = Run(kPeX2, {0xFF, 0x2F, 0x80}, "tiny");
  EXPECT_FALSE(o.result);
  EXPECT_EQ(o.out, ByteStream("tiny") + Warning("tiny", 24, 3373448, "X2", "XC40150XV") +
                       Loading("tiny", "X2", 3) + kNotDone);
  Accesses expected = {R(0, es), W(0, es | kEnConfig), W(4, 4), W(4, 0), R(6, 0)};
  // A set bit goes out as the PE mask, here 4, and a clear bit as 0. 0xFF gives eight 4s, 0x2F
  // (00101111) gives 0 0 4 0 4 4 4 4, and 0x80 gives a 4 and seven 0s.
  for (std::uint32_t v : {4, 4, 4, 4, 4, 4, 4, 4, 0, 0, 4, 0, 4, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0}) {
    expected.push_back(W(5, v));
  }
  // X2 alone: en_fifo is neither switched off nor on.
  for (const sim::Access& a : {R(6, 0), R(0, es | kEnConfig), W(0, es)}) expected.push_back(a);
  EXPECT_EQ(o.accesses, expected);
}

TEST_F(ConfigureTest, DataFormIsDecidedByTheFirstTwoBytes) {
  struct Case {
    std::int32_t mask;
    Bytes data;
    bool packed;
    std::vector<std::uint32_t> writes;  // to conf_data
  };
  // 0xFF followed by 0x20 marks packed data, sent bit by bit as the mask. A second byte of 0x30, a
  // first byte of 0x7F or a lone 0xFF does not, and then each byte is written to conf_data
  // unchanged: for X2 a 0xFF goes out as 0xFF, not as 4.
  const Case cases[] = {
      {kPeX0, {0xFF, 0x20}, true, {1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 1, 0, 0, 0, 0, 0}},
      {kPeX2, {0xFF, 0x30}, false, {0xFF, 0x30}},
      {kPeX1, {0x7F, 0x20, 0x05}, false, {0x7F, 0x20, 0x05}},
      {kPeX2, {0xFF}, false, {0xFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.data));
    const Outcome o = Run(c.mask, c.data, "form");
    EXPECT_EQ(WritesTo(o.accesses, 5), c.writes);
    const std::string pe = PeName(c.mask);
    const long bits = static_cast<long>(c.data.size()) * (c.packed ? 8 : 1);
    const bool x0 = c.mask == kPeX0;
    EXPECT_EQ(o.out, (c.packed ? ByteStream("form") : "") +
                         Warning("form", bits, x0 ? 1924992 : 3373448, pe, x0 ? "XC4085XL" : "XC40150XV") +
                         Loading("form", pe, static_cast<long>(c.data.size())) + kNotDone);
  }
}

TEST_F(ConfigureTest, AShortStreamIsWarnedAboutShiftedAndFails) {
  Stdout([&] { board->Enable(kFeatureFifo); });
  // The stream is one byte short: 1924984 / 8 = 240623. The size mismatch only causes a warning,
  // and all the bits are still shifted; the failure comes from DONE staying low.
  const Outcome o = Run(kPeX0, Stream(bitgen::Part::kX0, 1924992 - 8), "short.bit");
  EXPECT_FALSE(o.result);
  EXPECT_EQ(o.out, ByteStream("short.bit") + Warning("short.bit", 1924984, 1924992, "X0", "XC4085XL") +
                       Loading("short.bit", "X0", 240623) + kNotDone);
  EXPECT_EQ(WritesTo(o.accesses, 5).size(), 1924984u);
  EXPECT_FALSE(sim::IsConfigured(0));
  EXPECT_EQ(EnableStatus() & (kEnConfig | kEnFifo), 0u);  // en_fifo stays off after a failure
}

TEST_F(ConfigureTest, DoneStillSetAfterProgEndsAtOnceWithConfigOnAndFifosOff) {
  Stdout([&] { board->Enable(kFeatureFifo); });
  const std::uint32_t es = EnableStatus();
  sim::ForceDone(0, sim::Done::kStuckHigh);

  const Outcome o = Run(kPeX0, Stream(bitgen::Part::kX0), "x0.bit");
  EXPECT_FALSE(o.result);
  EXPECT_EQ(o.out, ByteStream("x0.bit") + Loading("x0.bit", "X0", 240624) +
                       "Configuration failed because DONE bit is asserted after toggling PROG "
                       "(done reg = 1).\n");
  const std::uint32_t off = es & ~kEnFifo;
  // en_fifo is switched off in a read and write of its own before en_config goes on. The sequence
  // ends at the DONE read of 1: nothing reaches conf_data, and register 0 is not written again, so
  // en_config remains set.
  EXPECT_EQ(o.accesses, (Accesses{R(0, es), W(0, off), R(0, off), W(0, off | kEnConfig), W(4, 1),
                                  W(4, 0), R(6, 1)}));
  EXPECT_EQ(EnableStatus(), off | kEnConfig);
}

TEST_F(ConfigureTest, AWellFormedStreamConfiguresItsPart) {
  struct Case {
    std::int32_t mask;
    int pe;
    bitgen::Part part;
    long bytes;
  };
  const Case cases[] = {{kPeX0, 0, bitgen::Part::kX0, 240624},
                        {kPeX1, 1, bitgen::Part::kX1, 421681},
                        {kPeX2, 2, bitgen::Part::kX1, 421681}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pe);
    // Every case needs a card with no PE configured. Without the reset, X0 from the first case
    // would still be configured in the second and break the check that only the case's own PE is.
    DropBoard();
    sim::Reset();
    Stdout([&] { testsupport::Stderr([&] { board = std::make_unique<Vudor1Board>(); }); });
    // en_fifo starts off (X0 holds nothing); only a configured X0 switches it on.
    ASSERT_EQ(EnableStatus() & kEnFifo, 0u);

    const std::string path = "pe" + std::to_string(c.pe) + ".bit";
    const Outcome o = Run(c.mask, Stream(c.part), path, false);
    EXPECT_TRUE(o.result);
    EXPECT_EQ(o.out, ByteStream(path) + Loading(path, PeName(c.mask), c.bytes) + kDone);
    for (int pe = 0; pe < 3; ++pe) EXPECT_EQ(sim::IsConfigured(pe), pe == c.pe);
    EXPECT_EQ(EnableStatus() & (kEnConfig | kEnFifo), c.mask == kPeX0 ? kEnFifo : 0u);
  }
}

TEST_F(ConfigureTest, AStreamForTheOtherPartLeavesDoneLow) {
  struct Case {
    std::int32_t mask;
    bitgen::Part part;
    long bits, expected;
    const char* partName;
  };
  // The size is wrong in both directions, too short for X1 and too long for X0. Either way the
  // warning names the part that the PE holds, not the one the stream was made for.
  const Case cases[] = {{kPeX1, bitgen::Part::kX0, 1924992, 3373448, "XC40150XV"},
                        {kPeX0, bitgen::Part::kX1, 3373448, 1924992, "XC4085XL"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    const Bytes stream = Stream(c.part);
    const Outcome o = Run(c.mask, stream, "other.bit", false);
    EXPECT_FALSE(o.result);
    EXPECT_EQ(o.out, ByteStream("other.bit") +
                         Warning("other.bit", c.bits, c.expected, PeName(c.mask), c.partName) +
                         Loading("other.bit", PeName(c.mask), static_cast<long>(stream.size())) + kNotDone);
    EXPECT_FALSE(sim::IsConfigured(c.mask == kPeX0 ? 0 : 1));
  }
}

TEST_F(ConfigureTest, AllThreePesSucceedWhenAnyOneReportsDone) {
  // With all three PEs in the mask, the expected size is that of the larger part, so a stream that
  // fits X0 exactly is still warned about. DONE from X0 alone makes the result true, so success
  // here does not mean that each PE is configured. en_fifo comes on because X0 is in the mask.
  const Outcome o = Run(kPeAll, Stream(bitgen::Part::kX0), "x0.bit", false);
  EXPECT_TRUE(o.result);
  EXPECT_EQ(o.out, ByteStream("x0.bit") + Warning("x0.bit", 1924992, 3373448, "X2 / X1 / X0", "XC40150XV") +
                       Loading("x0.bit", "X2 / X1 / X0", 240624) + kDone);
  EXPECT_TRUE(sim::IsConfigured(0));
  EXPECT_FALSE(sim::IsConfigured(1));
  EXPECT_FALSE(sim::IsConfigured(2));
  EXPECT_EQ(EnableStatus() & (kEnConfig | kEnFifo), kEnFifo);
}

}  // namespace
