// Configuration and readback of the three PEs.
//
// A PROG pulse (bit set in conf_prog, then cleared) clears DONE and starts a configuration;
// every conf_data write clocks one bit into each PE that is configuring. A stream starts with
// eight 1 bits, the preamble 0010 and a 24-bit length count (stream bits 12-35, most
// significant first). DONE rises once exactly length-count bits have arrived, when the header
// was well formed and the count is the part's size.
//
// A readback (a PE's trigger in rb_trig, with en_readback on) keeps busy set for a while, then
// writes the PE's readback stream into IF bank 0 from word rb_start up to word rb_end.
#include "sim/card.h"

namespace sim {
namespace {

constexpr std::uint32_t kPartBytes[3] = {240624, 421681, 421681};
constexpr std::uint32_t kHeaderBits = 40;  // not part of what reads back
constexpr std::uint32_t kHighWord = 0xBEEF0000u;  // what the engine leaves in bits 16-31

bool DoneOf(int n) {
  const PeConfiguration& p = card.configuration.pe[n];
  switch (p.force) {
    case Done::kStuckLow: return false;
    case Done::kStuckHigh: return true;
    case Done::kNormal: break;
  }
  return p.done;
}

void StartConfiguration(PeConfiguration& p, int n) {
  card.configuration.configuring |= 1u << n;
  p.headerOk = true;
  p.done = false;
  p.received = 0;
  p.lengthCount = 0;
  p.stored = 0;
  p.bits.assign(kPartBits[n] / 8 + 1, 0);
}

void EndConfiguration(PeConfiguration& p, int n) {
  card.configuration.configuring &= ~(1u << n);  // bits after this are ignored
  p.done = p.headerOk && p.lengthCount == kPartBits[n];
  if (p.done) sockets::Configured(n);
}

void HeaderBit(PeConfiguration& p, std::uint32_t i, bool bit) {
  if (i < 8) {
    p.headerOk &= bit;
  } else if (i < 12) {
    p.headerOk &= (bit == (i == 10));  // 0010
  } else if (i < 36) {
    p.lengthCount = (p.lengthCount << 1) | (bit ? 1 : 0);
  }
}

inline void ClockBit(PeConfiguration& p, int n, bool bit) {
  const std::uint32_t i = p.received++;
  if (i >= kHeaderBits) {
    if (p.stored < kPartBits[n]) {
      p.bits[p.stored >> 3] |= static_cast<std::uint8_t>(bit) << (p.stored & 7);
      ++p.stored;
    }
  } else {
    HeaderBit(p, i, bit);
    if (i < 35) return;
  }
  if (p.received == p.lengthCount) EndConfiguration(p, n);
}

// PE n's readback stream, in bytes: bit k is bit k % 8 of byte k / 8. Bits 0-5 are 1, bits
// 6-8 are 0 1 1, from bit 9 on come the stored configuration bits, then 1 bits. A PE that
// holds no configuration reads back all 1 bits.
std::vector<std::uint8_t> ReadbackStream(int n, std::size_t bytes) {
  std::vector<std::uint8_t> stream(bytes, 0xFF);
  const PeConfiguration& p = card.configuration.pe[n];
  if (!DoneOf(n) || !p.done || bytes == 0) return stream;
  // S: the stored bits padded with 1 bits; stream bit k = S bit k - 9 for k >= 9.
  std::vector<std::uint8_t> s(bytes + 1, 0xFF);
  const std::size_t full = p.stored / 8;
  for (std::size_t i = 0; i < full && i < s.size(); ++i) s[i] = p.bits[i];
  if (full < s.size() && p.stored % 8) {
    const std::uint8_t keep = static_cast<std::uint8_t>((1u << (p.stored % 8)) - 1);
    s[full] = static_cast<std::uint8_t>((p.bits[full] & keep) | ~keep);
  }
  stream[0] = 0xBF;
  std::uint8_t previous = 0x80;  // stream bit 8, seen as bit 7 of the byte before S
  for (std::size_t b = 1; b < bytes; ++b) {
    stream[b] = static_cast<std::uint8_t>((previous >> 7) | (s[b - 1] << 1));
    previous = s[b - 1];
  }
  return stream;
}

void FinishReadback() {
  Configuration& c = card.configuration;
  const int n = c.readbackPe;
  c.readbackPe = -1;
  c.rbTrig &= ~mask::rb_busy;
  const std::uint32_t start = c.rbStart & mask::rb_address, end = c.rbEnd & mask::rb_address;
  if (end <= start) return;
  const std::vector<std::uint8_t> stream = ReadbackStream(n, 2ull * (end - start));
  auto* bank0 = reinterpret_cast<std::uint32_t*>(MappedWindows().ifMemory);
  for (std::uint32_t w = start; w < end; ++w) {
    const std::size_t b = 2ull * (w - start);
    bank0[w] = kHighWord | stream[b] | (static_cast<std::uint32_t>(stream[b + 1]) << 8);
  }
}

}  // namespace

namespace configuration {

void WriteProg(std::uint32_t value) {
  Configuration& c = card.configuration;
  for (int n = 0; n < 3; ++n) {
    PeConfiguration& p = c.pe[n];
    if ((value >> n) & 1) {
      p.prog = true;
      c.configuring &= ~(1u << n);
      p.done = false;
      sockets::Unconfigured(n);
    } else if (p.prog) {
      p.prog = false;
      StartConfiguration(p, n);
    }
  }
  c.progWord = value;
}

void ShiftData(std::uint32_t value) {
  Configuration& c = card.configuration;
  c.dataWord = value;
  for (std::uint32_t active = c.configuring; active; active &= active - 1) {
    const int n = active & 1 ? 0 : (active & 2 ? 1 : 2);
    ClockBit(c.pe[n], n, (value >> n) & 1);
  }
}

std::uint32_t DoneBits() {
  std::uint32_t done = 0;
  for (int n = 0; n < 3; ++n) done |= DoneOf(n) ? (1u << n) : 0;
  return done;
}

std::uint32_t ReadTrigger() {
  Configuration& c = card.configuration;
  if (c.readbackPe >= 0 && card.now >= c.readbackEnd) FinishReadback();
  return c.rbTrig;
}

void WriteTrigger(std::uint32_t value) {
  Configuration& c = card.configuration;
  c.rbTrig = (value & ~mask::rb_busy) | (c.rbTrig & mask::rb_busy);
  if (c.readbackPe >= 0 || !(card.lines.enableStatus & mask::en_readback)) return;
  for (int n = 0; n < 3; ++n) {
    if (value & (1u << n)) {
      c.readbackPe = n;
      c.readbackEnd = card.now + 1000 + kPartBytes[n] / 256;
      c.rbTrig |= mask::rb_busy;
      return;
    }
  }
}

}  // namespace configuration

bool IsConfigured(int n) { return n >= 0 && n < 3 && DoneOf(n); }

void ForceDone(int n, Done mode) {
  if (n >= 0 && n < 3) card.configuration.pe[n].force = mode;
}

}  // namespace sim
