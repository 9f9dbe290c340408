// Loading a configuration into PEs, or clearing it: PROG pulse, DONE checks, and the stream
// shifted into conf_data one bit per register write.
#include <cstdio>

#include "config/config.h"

#include "board/messages.h"

namespace {

struct Part {
  std::uint32_t bits;  // expected configuration size
  const char* name;
};

// The part a stream for peMask must suit: its PE's; for all three PEs at once X1's, the larger
// part, which X2 shares; none for any other set.
Part PartOf(std::int32_t peMask) {
  const int n = peMask == kPeAll ? PeNumber(kPeX1) : PeNumber(peMask);
  if (n < 0) return {0, "(none)"};
  return {kPeFacts[n].configurationBits, kPeFacts[n].part};
}

bool IsPacked(const Bitstream& b) {
  return b.length >= 2 && b.data[0] == 0xFF && (b.data[1] & 0xF0) == 0x20;
}

// The shift loop, one write of conf_data per configuration bit: packed data eight bits a byte,
// the most significant first, each on the lines of `on`; other data one byte a bit, as it is.
// It works on a local copy of conf_data: the compiler may then keep its word address in a
// machine register instead of reloading the index after every volatile store (the index could
// alias the device word), and the shadow reaches the register once, after the loop.
//
// A function of its own that starts on a cache line: the loop then lies in the same place of its
// lines whatever the code around it, so the processor fetches it the same way from build to
// build (where it fell was worth some 15 % of a configuration's time).
#if defined(__GNUC__)
__attribute__((noinline, aligned(64)))
#endif
void ShiftStream(PeBitsReg& conf_data, const std::uint8_t* data, std::int32_t length, bool packed,
                 std::uint32_t on) {
  const std::uint8_t* const end = data + length;
  PeBitsReg port = conf_data;
  if (packed) {
    for (; data != end; ++data) {
      const std::uint32_t byte = *data;
      for (int bit = 7; bit >= 0; --bit) port.Store((0u - ((byte >> bit) & 1u)) & on);
    }
  } else {
    for (; data != end; ++data) port.Store(*data);
  }
  conf_data.shadow = port.shadow;
}

}  // namespace

bool BoardCore::Configure(const Bitstream& bitstream) {
  const std::int32_t m = bitstream.peMask;
  if ((m & kPeAll) != m) {
    Print("%s: invalid PE specifier '%d'.\n", "Configure", m);
    return false;
  }
  const Part part = PartOf(m);
  // A record without data or of length 0 un-configures. Data with a negative length is taken
  // as it comes: warned about as that many bits, nothing shifted, and DONE decides.
  const bool unconfigure = bitstream.length == 0 || !bitstream.data;
  const bool packed = !unconfigure && IsPacked(bitstream);
  if (!unconfigure) {
    if (packed) {
      Print("Interpreting configuration '%s' as a byte-stream...\n", bitstream.path);
    }
    const std::int64_t bits = packed ? std::int64_t{bitstream.length} * 8 : bitstream.length;
    if (bits != part.bits) {
      Print("** WARNING:  Bitstream %s contains %lld bits of configuration data; %u bits are\n",
                  bitstream.path, static_cast<long long>(bits), part.bits);
      Print("             expected for PE %s, because it is a Xilinx %s part.\n", PeName(m),
                  part.name);
    }
  }

  if (m & kPeX0) Disable(kFeatureFifo);
  if (unconfigure) {
    Print("Un-configuring PE %s\n", PeName(m));
  } else {
    Print("Loading configuration '%s' to %s (%d bits) ==> ", bitstream.path, PeName(m),
                bitstream.length);
  }
  Enable(kFeatureConfig);

  conf_prog.Store(static_cast<std::uint32_t>(m));
  Sleep(0);
  conf_prog.Store(0);
  Sleep(0);
  const std::uint32_t doneAfterProg = conf_done.Load();
  if (doneAfterProg & static_cast<std::uint32_t>(m)) {
    Print("Configuration failed because DONE bit is asserted after toggling PROG (done reg = %x).\n",
                doneAfterProg);
    return false;
  }
  if (unconfigure) return true;

  Sleep(20);
  ShiftStream(conf_data, bitstream.data, bitstream.length > 0 ? bitstream.length : 0, packed,
              static_cast<std::uint32_t>(m));

  const bool result = (conf_done.Load() & static_cast<std::uint32_t>(m)) != 0;
  Print(result ? "Success -- DONE is asserted.\n"
                     : "\n** Configuration failed!!  DONE is not asserted!\n");
  Disable(kFeatureConfig);
  if (result && (m & kPeX0)) Enable(kFeatureFifo);
  return result;
}

std::int32_t BoardCore::ConfiguredPes() {
  return static_cast<std::int32_t>(conf_done.Load() & DoneMask(kPeAll));
}

bool BoardCore::IsConfigured(std::int32_t peMask) { return conf_done.Fetch(PeBitsReg::Of(peMask)); }
