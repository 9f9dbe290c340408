// The three PEs in one table: every fact of theirs that the library, vudor1 and the bitstream
// maker work with. Their code takes the facts from here; of their texts, only vudor1's help
// (tools/vudor1/commands.cpp) states some of them in words.
//
// java/src/quenx/rumo/platforms/vudor1/Pe.java mirrors this table for Java. The simulated board
// keeps facts of its own (sim/card.h) on purpose: the tests drive the library against it, so an
// entry here that is wrong shows as a test that fails.
//
// Everything is constexpr and inline: with a constant PE an accessor folds to its value, with a
// variable one it is a load from the table, so the register code in the innermost loops costs
// what it cost with the masks written out.
#pragma once

#include <cstdint>

// Bit set of PEs (PeMask): 0x1 X0, 0x2 X1, 0x4 X2, 0x8 the interface FPGA.
constexpr std::int32_t kPeX0 = 0x1;
constexpr std::int32_t kPeX1 = 0x2;
constexpr std::int32_t kPeX2 = 0x4;
constexpr std::int32_t kPeAll = 0x7;
constexpr std::int32_t kPeIf = 0x8;

struct PeFacts {
  const char* name;  // as PeName and the messages show it
  // Its PeMask bit. It is also its bit in conf_prog (PROG), conf_data (the line that clocks its
  // configuration in), conf_done (DONE) and rb_trig (its readback trigger).
  std::int32_t mask;
  std::uint32_t gsr;  // its global set/reset line in xn_ctrl_reg
  std::uint32_t gts;  // its global three-state line in xn_ctrl_reg
  std::int32_t banks;      // memory banks beside it, numbered from 0
  std::int32_t firstBank;  // where its bank 0 lies in the PE memory window, in banks of 1 MiB
  const char* part;        // the Xilinx part
  std::uint32_t configurationBits;  // the part's configuration size: the bits of a stream for it
  std::int32_t readbackBytes;       // the bytes the readback engine captures of it
  std::int32_t type;                // the PE type number reported to Java
};

// PE number n (0 X0, 1 X1, 2 X2, as Java numbers them) is entry n.
constexpr int kPeCount = 3;
inline constexpr PeFacts kPeFacts[kPeCount] = {
    {"X0", kPeX0, 0x10000, 0x80000, 2, 1, "XC4085XL", 1924992, 240624, 22},
    {"X1", kPeX1, 0x20000, 0x100000, 4, 3, "XC40150XV", 3373448, 421681, 33},
    {"X2", kPeX2, 0x40000, 0x200000, 4, 7, "XC40150XV", 3373448, 421681, 33},
};

// The interface FPGA's memory: this many banks from the start of the IF memory window.
constexpr std::int32_t kIfBanks = 2;

// The number of the PE whose mask peMask is (1, 2 or 4); -1 for any other mask.
constexpr int PeNumber(std::int32_t peMask) {
  for (int n = 0; n < kPeCount; ++n) {
    if (kPeFacts[n].mask == peMask) return n;
  }
  return -1;
}

// The memory banks of PeMask pe: a PE's, or the interface FPGA's; 0 for any other mask.
constexpr std::int32_t BanksOf(std::int32_t pe) {
  const int n = PeNumber(pe);
  if (n >= 0) return kPeFacts[n].banks;
  return pe == kPeIf ? kIfBanks : 0;
}

// The lines of the PEs in peMask among those that line (&PeFacts::gsr or &PeFacts::gts) names;
// bits of no PE add nothing.
constexpr std::uint32_t PeLines(std::int32_t peMask, std::uint32_t PeFacts::*line) {
  std::uint32_t lines = 0;
  for (const PeFacts& pe : kPeFacts) {
    if (peMask & pe.mask) lines |= pe.*line;
  }
  return lines;
}

// The GSR or GTS lines in xn_ctrl_reg of the PEs in peMask.
constexpr std::uint32_t GsrMask(std::int32_t peMask) { return PeLines(peMask, &PeFacts::gsr); }
constexpr std::uint32_t GtsMask(std::int32_t peMask) { return PeLines(peMask, &PeFacts::gts); }

// The DONE bits in conf_done of the PEs in peMask.
constexpr std::uint32_t DoneMask(std::int32_t peMask) {
  return static_cast<std::uint32_t>(peMask & kPeAll);
}
