// The project's bitstream maker: the header every stream starts with, its malformed forms, its
// file forms, and the command that writes them.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/wait.h>
#endif

#include "tests/test_support.h"
#include "tools/bitgen/bitstream_maker.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Each stream is made from a table row and its size and first five bytes are compared with
// literals, so the expected header does not come from the code under test.
TEST(Bitgen, StreamsStartWithOnesThePreambleAndTheirLengthCount) {
  struct Case {
    bitgen::Part part;
    // Zero in bits asks for the part's full size, and zero in lengthCount for the stream's own
    // length in bits.
    std::uint32_t bits, lengthCount;
    bitgen::BadHeader bad;
    std::size_t bytes;
    // 8 + 4 + 24 + 4 bits fill five bytes: count 0xABCDEF gives FF 2A BC DE FF, its digits shifted
    // by one nibble.
    Bytes header;  // 11111111 0010 <24-bit count> 1111
  };
  using bitgen::BadHeader;
  constexpr bitgen::Part kX0 = bitgen::Part::kX0, kX1 = bitgen::Part::kX1;
  // Bytes are bits / 8, so 1924992 gives 240624. The kSync row differs in the first byte (FE for
  // FF), the kPreamble row in the preamble nibble (3 for 2).
  const Case cases[] = {
      {kX0, 0, 0, BadHeader::kNone, 240624, {0xFF, 0x21, 0xD5, 0xF8, 0x0F}},  // 1924992 = 0x1D5F80
      {kX1, 0, 0, BadHeader::kNone, 421681, {0xFF, 0x23, 0x37, 0x98, 0x8F}},  // 3373448 = 0x337988
      {kX1, 800, 0, BadHeader::kNone, 100, {0xFF, 0x20, 0x00, 0x32, 0x0F}},   // its own length: 800 = 0x320
      {kX0, 800, 0xABCDEF, BadHeader::kNone, 100, {0xFF, 0x2A, 0xBC, 0xDE, 0xFF}},
      {kX0, 0, 0, BadHeader::kSync, 240624, {0xFE, 0x21, 0xD5, 0xF8, 0x0F}},
      {kX1, 0, 0, BadHeader::kPreamble, 421681, {0xFF, 0x33, 0x37, 0x98, 0x8F}},
  };
  for (const Case& c : cases) {
    bitgen::StreamOptions options;
    options.part = c.part;
    options.bits = c.bits;
    options.lengthCount = c.lengthCount;
    options.badHeader = c.bad;
    const Bytes stream = bitgen::MakeStream(options);
    // A stream of the wrong size ends the test here, before the iterators below could run past its
    // end.
    ASSERT_EQ(stream.size(), c.bytes);
    EXPECT_EQ(Bytes(stream.begin(), stream.begin() + 5), c.header);
    // Only the header tells a bad stream from the good one of the same seed.
    options.badHeader = BadHeader::kNone;
    // The second stream has the same size because only badHeader changed, which this form of
    // std::equal relies on.
    EXPECT_TRUE(std::equal(stream.begin() + 5, stream.end(), bitgen::MakeStream(options).begin() + 5));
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
  // The same options must give the same bytes again; the command's test relies on this when it
  // compares files with streams made here.
  EXPECT_EQ(one, bitgen::MakeStream(a));
  const Bytes other = bitgen::MakeStream(b);
  // Both streams share part and size, so their five header bytes agree and only the bits behind
  // them may differ.
  EXPECT_TRUE(std::equal(one.begin(), one.begin() + 5, other.begin()));
  EXPECT_FALSE(std::equal(one.begin() + 5, one.end(), other.begin() + 5));
}

TEST(Bitgen, FilesHoldTheStreamBehindAHeaderWithoutFFOrAsLowercaseHex) {
  const Bytes stream = {0xFF, 0x20, 0x0A, 0xB0};
  // Each byte takes two digits: 0x0A must come out as "0a", or later pairs would shift.
  EXPECT_EQ(bitgen::HexFile(stream), "ff200ab0");

  EXPECT_EQ(bitgen::BitFile(stream, false), stream);
  const Bytes file = bitgen::BitFile(stream, true);
  // Guards the unsigned subtraction below, which would wrap if the file were shorter than the
  // stream.
  ASSERT_GT(file.size(), stream.size());
  const std::size_t headerSize = file.size() - stream.size();
  // The first 0xFF in the file must be the stream's own first byte, since a reader that searches
  // for that byte starts there.
  EXPECT_EQ(std::find(file.begin(), file.end(), 0xFF) - file.begin(), static_cast<long>(headerSize));
  EXPECT_TRUE(std::equal(stream.begin(), stream.end(), file.begin() + headerSize));
}

// The command, run from its path through the POSIX shell with its output in files. (The Win32
// suite runs under wine, whose shell would be on trial as much as the tool.)
#ifndef _WIN32
class BitgenCommand : public ::testing::Test {
 protected:
  struct Outcome {
    // Stays -1 when the command does not exit normally, for example when a signal ends it.
    int status = -1;
    std::string out, err;
  };

  // Single quotes keep an empty argument as an argument of its own, which the empty --out case
  // needs; an argument must not itself contain a single quote. The redirections truncate both
  // files, so each outcome holds the output of its own run only.
  Outcome Run(const std::vector<std::string>& args) const {
    std::string command = "'" VUDOR1_BITGEN_PATH "'";
    for (const std::string& arg : args) command += " '" + arg + "'";
    command += " >'" + dir.Path("stdout") + "' 2>'" + dir.Path("stderr") + "'";
    const int status = std::system(command.c_str());
    Outcome o;
    if (WIFEXITED(status)) o.status = WEXITSTATUS(status);
    o.out = Read("stdout");
    o.err = Read("stderr");
    return o;
  }

  // Stream buffer iterators keep whitespace and newlines; a file that cannot be opened reads as an
  // empty string.
  std::string Read(const std::string& name) const {
    std::ifstream in(dir.Path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  testsupport::TempDir dir;
};

TEST_F(BitgenCommand, HelpGoesToStandardOutputAndNamesEveryOptionAndPart) {
  const Outcome o = Run({"--help"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
  for (const char* text : {"--part x0|x1|x2", "--out FILE", "--format bit|hex", "--header", "bit files only",
                           "--seed N", "--bits N", "--length-count N", "--bad-header sync|preamble"}) {
    EXPECT_NE(o.out.find(text), std::string::npos) << text;
  }
}

TEST_F(BitgenCommand, EachBadArgumentIsNamedOnStandardErrorAndWritesNothing) {
  struct Case {
    std::vector<std::string> args;  // before --out, unless they hold it
    std::string message;
  };
  // The numbers sit at limits: 4294967296 is 2^32, one past 32 bits; 44 bits are no whole number
  // of bytes; 32 bits are fewer than the 40 of the header; 0x1000000 is 2^24.
  const Case cases[] = {
      {{"--part", "x3"}, "invalid --part 'x3'"},
      {{"--part", "x1", "--format", "txt"}, "invalid --format 'txt'"},
      {{"--part", "x1", "--seed", "-1"}, "invalid --seed '-1'"},
      {{"--part", "x1", "--seed", "4294967296"}, "invalid --seed '4294967296'"},
      {{"--part", "x1", "--seed", "7x"}, "invalid --seed '7x'"},
      {{"--part", "x1", "--bits", "44"}, "invalid --bits '44'"},
      {{"--part", "x1", "--bits", "32"}, "invalid --bits '32'"},
      {{"--part", "x1", "--bits", "16777216"}, "invalid --bits '16777216'"},  // no 24-bit count states it
      {{"--part", "x1", "--length-count", "0"}, "invalid --length-count '0'"},
      {{"--part", "x1", "--length-count", "0x1000000"}, "invalid --length-count '0x1000000'"},
      {{"--part", "x1", "--bad-header", "crc"}, "invalid --bad-header 'crc'"},
      {{"--part", "x1", "--header", "--format", "hex"}, "--header applies to bit files only"},
      {{"--part", "x1", "--verbose"}, "unknown option '--verbose'"},
      {{"--seed", "3"}, "--part is required"},
      {{"--part", "x1", "--out"}, "--out needs a value"},
      {{"--part", "x1", "--out", ""}, "--out needs a file name"},
  };
  const std::string file = dir.Path("made.bit");
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    // The rows about --out itself run as they stand; the others get a valid file name, so that
    // only the argument under test is wrong.
    if (std::find(args.begin(), args.end(), "--out") == args.end()) {
      args.insert(args.end(), {"--out", file});
    }
    SCOPED_TRACE(testing::PrintToString(args));
    const Outcome o = Run(args);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
    const std::string first = "vudor1-bitgen: " + c.message;
    // Compares only the start of the output, so text may follow the message.
    EXPECT_EQ(o.err.substr(0, first.size()), first);
    EXPECT_FALSE(std::ifstream(file).good());
    // Removes a file written by mistake, so that one failing row does not fail the rows after it.
    std::remove(file.c_str());
  }
  // A missing --out cannot be a table row, because the loop would add it.
  const Outcome o = Run({"--part", "x1"});
  EXPECT_EQ(o.status, 2);
  // The 33 characters include the newline, so nothing may follow the message on its line.
  EXPECT_EQ(o.err.substr(0, 33), "vudor1-bitgen: --out is required\n");
}

TEST_F(BitgenCommand, WritesTheStreamTheOptionsDescribe) {
  // Only the seed is set; the part stays at its default, whose stream the command must write for
  // x2.
  bitgen::StreamOptions x2;  // the X1 part's stream
  x2.seed = 9;
  bitgen::StreamOptions small;
  small.part = bitgen::Part::kX0;
  small.seed = 0x10;
  small.bits = 800;
  small.lengthCount = 5;
  small.badHeader = bitgen::BadHeader::kPreamble;
  // Keeps part, seed and size of small; lengthCount 0 matches a command line without
  // --length-count.
  bitgen::StreamOptions sync = small;
  sync.lengthCount = 0;
  sync.badHeader = bitgen::BadHeader::kSync;
  const auto text = [](const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); };
  struct Case {
    std::vector<std::string> args;
    std::string file;
  };
  // The rows also vary spelling and order: seed 0x10 and 16 are the same number, as are 800 and
  // 0x320, and the last row shows that bit is the default format.
  const Case cases[] = {
      {{"--part", "x2", "--seed", "9", "--header"}, text(bitgen::BitFile(bitgen::MakeStream(x2), true))},
      {{"--part", "x0", "--seed", "0x10", "--bits", "800", "--length-count", "5", "--bad-header", "preamble",
        "--format", "hex"},
       bitgen::HexFile(bitgen::MakeStream(small))},
      {{"--bad-header", "sync", "--bits", "0x320", "--seed", "16", "--part", "x0"},
       text(bitgen::BitFile(bitgen::MakeStream(sync), false))},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    // The name has no extension, so the format comes from --format alone. Each row writes over the
    // file of the row before, and the long first one must leave nothing behind the 200 hex digits
    // of the second.
    args.insert(args.end(), {"--out", dir.Path("made")});
    SCOPED_TRACE(testing::PrintToString(args));
    const Outcome o = Run(args);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out + o.err, "");
    // EXPECT_TRUE keeps a mismatch from printing both files, which run to hundreds of kilobytes in
    // the first row.
    EXPECT_TRUE(Read("made") == c.file);
  }
}
#endif  // _WIN32

}  // namespace
