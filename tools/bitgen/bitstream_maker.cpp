/*
 * Builds a configuration stream in memory and turns it into file contents. MakeStream fills the
 * whole buffer from a seeded generator, then lays the header over the first five bytes, so the
 * header options leave the configuration bits after it unchanged. BitFile and HexFile take the
 * finished stream and only prefix or encode it, and no state is kept between calls.
 */
#include "tools/bitgen/bitstream_maker.h"

#include "board/pe_table.h"

namespace bitgen {

std::uint32_t PartBits(Part part) { return kPeFacts[static_cast<int>(part)].configurationBits; }

std::vector<std::uint8_t> MakeStream(const StreamOptions& options) {
  const std::uint32_t bits = options.bits ? options.bits : PartBits(options.part);
  const std::uint32_t count = options.lengthCount ? options.lengthCount : bits;
  std::vector<std::uint8_t> stream(bits / 8, 0);
  // Xorshift maps 0 to 0 forever, so seed 0 is replaced by a nonzero constant.
  std::uint32_t state = options.seed ? options.seed : 0x9E3779B9u;  // xorshift32
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  for (auto& byte : stream) byte = static_cast<std::uint8_t>(next() >> 24);
  // Header: 11111111 0010 <24-bit count> 1111, or with the one bit flipped that makes it bad.
  const std::uint64_t sync = options.badHeader == BadHeader::kSync ? 0xFE : 0xFF;
  const std::uint64_t preamble = options.badHeader == BadHeader::kPreamble ? 0x3 : 0x2;
  // The mask keeps a larger count out of the preamble. A good header with count 0x100 is
  // 0xFF2000100F, stored as FF 20 00 10 0F.
  const std::uint64_t header = (sync << 32) | (preamble << 28) | (std::uint64_t{count & 0xFFFFFF} << 4) | 0xF;
  for (int i = 0; i < 5 && i < static_cast<int>(stream.size()); ++i) {
    stream[i] = static_cast<std::uint8_t>(header >> (8 * (4 - i)));
  }
  return stream;
}

std::vector<std::uint8_t> BitFile(const std::vector<std::uint8_t>& stream, bool withHeader) {
  std::vector<std::uint8_t> file;
  if (withHeader) {
    // The explicit lengths keep the embedded zero bytes, at which a plain C string would end.
    const std::string header =
        std::string("\x00\x09\x0f\xf0\x0f\xf0\x0f\xf0\x0f\xf0\x00\x00\x01", 13) +
        "a" + std::string("\x00\x0a", 2) + "demo.ncd" + std::string(1, '\0') + "b" +
        std::string("\x00\x0c", 2) + "4085xlhq240" + std::string(1, '\0') + "e";
    file.assign(header.begin(), header.end());
  }
  file.insert(file.end(), stream.begin(), stream.end());
  return file;
}

std::string HexFile(const std::vector<std::uint8_t>& stream) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(stream.size() * 2);
  for (std::uint8_t b : stream) {
    text.push_back(digits[b >> 4]);
    text.push_back(digits[b & 0xF]);
  }
  return text;
}

}  // namespace bitgen
