// vudor1-bitgen: writes a bitstream file for the simulated Vudor1 board.
//
//   vudor1-bitgen --part x0|x1 [--seed N] [--format bit|hex] [--header]
//                 [--bits N] [--length-count N] --out FILE
//
// --part x1 also serves X2. --bits and --length-count make malformed streams for tests.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/bitgen/bitstream_maker.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: vudor1-bitgen --part x0|x1 [--seed N] [--format bit|hex] [--header]\n"
               "                     [--bits N] [--length-count N] --out FILE\n");
  return 2;
}

bool Number(const char* text, std::uint32_t& value) {
  char* end = nullptr;
  const unsigned long v = std::strtoul(text, &end, 0);
  if (!*text || *end || v > 0xFFFFFFFFul) return false;
  value = static_cast<std::uint32_t>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  bitgen::StreamOptions options;
  std::string format = "bit", out;
  bool header = false, havePart = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (arg == "--header") {
      header = true;
    } else if (!value) {
      return Usage();
    } else if (arg == "--part") {
      havePart = true;
      if (!std::strcmp(value, "x0")) {
        options.part = bitgen::Part::kX0;
      } else if (!std::strcmp(value, "x1") || !std::strcmp(value, "x2")) {
        options.part = bitgen::Part::kX1;
      } else {
        return Usage();
      }
      ++i;
    } else if (arg == "--seed" && Number(value, options.seed)) {
      ++i;
    } else if (arg == "--bits" && Number(value, options.bits) && options.bits % 8 == 0) {
      ++i;
    } else if (arg == "--length-count" && Number(value, options.lengthCount)) {
      ++i;
    } else if (arg == "--format" && (!std::strcmp(value, "bit") || !std::strcmp(value, "hex"))) {
      format = value;
      ++i;
    } else if (arg == "--out") {
      out = value;
      ++i;
    } else {
      return Usage();
    }
  }
  if (!havePart || out.empty()) return Usage();

  const auto stream = bitgen::MakeStream(options);
  std::FILE* f = std::fopen(out.c_str(), "wb");
  if (!f) {
    std::perror(out.c_str());
    return 1;
  }
  bool ok;
  if (format == "hex") {
    const std::string text = bitgen::HexFile(stream);
    ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  } else {
    const auto bytes = bitgen::BitFile(stream, header);
    ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  }
  ok = std::fclose(f) == 0 && ok;
  if (!ok) {
    std::perror(out.c_str());
    return 1;
  }
  return 0;
}
