// Makes configuration bitstreams for trying the library on the simulated board: well-formed
// streams for the part of X0 and for the part that X1 and X2 share (board/pe_table.h), with
// random configuration bits from a seed, and malformed ones (wrong length, wrong length count,
// wrong header) for tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bitgen {

// A part by the number of the PE that has it; kX1 also serves X2: the same Xilinx part.
enum class Part { kX0 = 0, kX1 = 1 };

// Bits in a whole stream of the part (also its length count).
std::uint32_t PartBits(Part part);

// A header fault: one bit of the sync byte or of the preamble flipped, the rest of the stream
// as it would be.
enum class BadHeader {
  kNone,
  kSync,      // the eight leading bits read 11111110
  kPreamble,  // the preamble reads 0011
};

struct StreamOptions {
  Part part = Part::kX1;
  std::uint32_t seed = 1;
  // Stream length in bits (a multiple of 8); 0 for the part's own size.
  std::uint32_t bits = 0;
  // The length count in the header (24 bits); 0 for the stream length.
  std::uint32_t lengthCount = 0;
  BadHeader badHeader = BadHeader::kNone;
};

// The packed stream, most significant bit of each byte first: eight 1 bits, the preamble 0010,
// the 24-bit length count, four 1 bits, then configuration bits. A stream shorter than these
// 40 bits holds the start of the header only.
std::vector<std::uint8_t> MakeStream(const StreamOptions& options);

// A bit file: an optional header without any 0xFF byte, then the stream.
std::vector<std::uint8_t> BitFile(const std::vector<std::uint8_t>& stream, bool withHeader);

// A hex file: the stream as lowercase hexadecimal pairs, no separators.
std::string HexFile(const std::vector<std::uint8_t>& stream);

}  // namespace bitgen
