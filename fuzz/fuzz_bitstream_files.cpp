// Fuzzes the bitstream readers: any file contents behind any of a set of path endings.
//
// Input: byte 0 picks the file name's ending (which decides between the bit and the hex
// reader), the rest is the file. Each result is checked against a direct reading of the
// file formats: bit files from the first 0xFF byte on; hex files from the first "ff" pair the
// marker search finds, each later pair converted by strtoul with base 16.
#include <cstring>
#include <vector>

#include "board/board_core.h"
#include "fuzz/fuzz_support.h"

namespace {

struct Ending {
  const char* suffix;
  bool hex;  // what the extension rule makes of a name with this ending
};

// Endings around the rule: the text after the last '.' must be exactly "hex".
constexpr Ending kEndings[] = {
    {".hex", true},      {".bit", false},  {"", false},        {".HEX", false},
    {".hex2", false},    {".hex.bit", false}, {".bit.hex", true}, {".", false},
    {"..hex", true},     {".he", false},   {".hexx", false},   {"hex", false},
};
constexpr std::size_t kEndingCount = sizeof kEndings / sizeof kEndings[0];

std::vector<std::uint8_t> ExpectedBit(const std::uint8_t* file, std::size_t size, bool& found) {
  const void* marker = std::memchr(file, 0xFF, size);
  found = marker != nullptr;
  if (!found) return {};
  return {static_cast<const std::uint8_t*>(marker), file + size};
}

std::vector<std::uint8_t> ExpectedHex(const std::uint8_t* file, std::size_t size, bool& found) {
  std::size_t p = 0;
  found = false;
  while (p < size) {
    if (file[p] != 'f') {
      p += 1;
    } else if (p + 1 < size && file[p + 1] == 'f') {
      found = true;
      break;
    } else {
      p += 2;
    }
  }
  if (!found) return {};
  const std::size_t count = (size - p) / 2;
  std::vector<std::uint8_t> data(count);
  data[0] = 0xFF;
  for (std::size_t i = 1; i < count; ++i) {
    const char pair[3] = {static_cast<char>(file[p + 2 * i]), static_cast<char>(file[p + 2 * i + 1]), 0};
    data[i] = static_cast<std::uint8_t>(std::strtoul(pair, nullptr, 16) & 0xFF);
  }
  return data;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::SilenceStdout();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  if (size < 1) return 0;
  const Ending& ending = kEndings[input[0] % kEndingCount];
  const std::uint8_t* file = input + 1;
  const std::size_t fileSize = size - 1;
  const std::string path =
      fuzzsupport::WriteFile(std::string("design") + ending.suffix, file, fileSize);

  if (BoardCore::IsHexFileName(path.c_str()) != ending.hex) fuzzsupport::Wrong("extension rule");

  Bitstream record{};
  BoardCore::LoadBitstream(path.c_str(), record);

  bool found = false;
  const std::vector<std::uint8_t> expected =
      ending.hex ? ExpectedHex(file, fileSize, found) : ExpectedBit(file, fileSize, found);
  if (!found) {
    if (record.data || record.length != 0) fuzzsupport::Wrong("data from a file without a marker");
    return 0;
  }
  if (!record.data) fuzzsupport::Wrong("no data from a file with a marker");
  if (record.length < 0 || static_cast<std::size_t>(record.length) != expected.size()) {
    fuzzsupport::Wrong("length");
  }
  if (std::memcmp(record.data, expected.data(), expected.size()) != 0) fuzzsupport::Wrong("data");
  delete[] record.data;
  return 0;
}
