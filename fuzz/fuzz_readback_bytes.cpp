// Fuzzes the native layer's handling of readback bytes: the preamble search and the
// realignment that cuts the preamble off, on any bytes and any destination length.
//
// Input: bytes 0 and 1 give the destination's length (shorter than the data, as long, or up to
// 256 bytes longer); the rest is the readback data. The data lies in a buffer of exactly
// its length + 1 bytes, the most the realignment may read; the destination in one of exactly
// its length, so that any access past either is caught.
#include <cstring>
#include <memory>

#include "fuzz/fuzz_support.h"
#include "native/readback_bytes.h"

namespace {

bool Bit(const std::uint8_t* data, std::size_t n) { return (data[n / 8] >> (n % 8)) & 1; }

constexpr std::int8_t kUntouched = 0x5A;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  if (size < 3) return 0;
  // The bytes after the length are the data and the one byte the realignment may read past it.
  const std::int32_t length = static_cast<std::int32_t>(size - 3);
  const std::int32_t count = (input[0] | (input[1] << 8)) % (length + 257);
  std::unique_ptr<std::uint8_t[]> data(new std::uint8_t[length + 1]);
  std::memcpy(data.get(), input + 2, static_cast<std::size_t>(length) + 1);

  const int p = tv1::PreamblePosition(data.get(), length);
  int expected = -1;
  if (length >= 2) {
    for (int n = 3; n <= 7 && expected < 0; ++n) {
      if (!Bit(data.get(), n) && Bit(data.get(), n + 1) && Bit(data.get(), n + 2)) expected = n;
    }
  }
  if (p != expected) fuzzsupport::Wrong("preamble position");

  // As the readback method does: without a preamble, the stream is taken to start at bit 6.
  const int start = p < 0 ? 6 : p;
  std::unique_ptr<std::int8_t[]> out(new std::int8_t[count]);
  std::memset(out.get(), kUntouched, static_cast<std::size_t>(count));
  tv1::Realign(data.get(), length, start, out.get(), count);
  for (std::int32_t i = 0; i < count; ++i) {
    if (i >= length) {
      if (out[i] != kUntouched) fuzzsupport::Wrong("element past the data written");
      continue;
    }
    unsigned want = 0;
    for (int b = 0; b < 8; ++b) want |= Bit(data.get(), 8 * static_cast<std::size_t>(i) + start + b) << b;
    if (static_cast<std::uint8_t>(out[i]) != want) fuzzsupport::Wrong("realigned byte");
  }
  return 0;
}
