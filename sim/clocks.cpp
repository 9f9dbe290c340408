// Clocks: the run lines and counted steps of xn_ctrl_reg and clock_count, the serial clock
// synthesizer behind clock_synth, and the PE clock the models receive.
#include "sim/card.h"

namespace sim {
namespace {

// The synthesizer takes one bit per write of clock_synth. A programming is a load command,
// the 22-bit word (its last bit first), a select command and a run command; each command is
// eight bits, least significant first, then the six bits 011110.
struct Pattern {
  std::uint64_t mask = 0, value = 0;
};

Pattern ProgrammingPattern() {
  int t = 0;
  Pattern p;
  auto put = [&](int bit) {
    const std::uint64_t at = std::uint64_t{1} << (63 - t++);
    p.mask |= at;
    if (bit) p.value |= at;
  };
  auto command = [&](unsigned c) {
    for (int i = 0; i < 8; ++i) put((c >> i) & 1);
    for (int b : {0, 1, 1, 1, 1, 0}) put(b);
  };
  command(0x0D);
  t += 22;  // the programming word
  command(0x0C);
  command(0x08);
  return p;
}

const Pattern kProgramming = ProgrammingPattern();

// Word bit k (1 to 22, as the word is written) was sent at time 36 - k of the 64.
unsigned WordBits(std::uint64_t history, int first, int count) {
  unsigned v = 0;
  for (int k = first; k < first + count; ++k) v = (v << 1) | ((history >> (63 - (36 - k))) & 1);
  return v;
}

// The output of the programmed word: 20 MHz x (P + 3) / (Q + 2) / 2^M, also as cycles per
// microsecond in a fraction, so that the models' clock is exact.
void Decode(Clocks& c) {
  const unsigned p = WordBits(c.history, 1, 7), m = WordBits(c.history, 9, 3),
                 q = WordBits(c.history, 12, 7);
  c.mhz = 20.0 * (p + 3) / (q + 2) / static_cast<double>(1u << m);
  c.rateNumerator = 20u * (p + 3);
  c.rateDenominator = static_cast<std::uint64_t>(q + 2) << m;
  c.rateCarry = 0;
}

// The PE clock runs at 1 MHz until the synthesizer is first programmed.
constexpr double kPowerUpMHz = 1.0;

// The cycles of one microsecond at the clock's rate.
std::uint64_t RateCycles(Clocks& c) {
  c.rateCarry += c.rateNumerator;
  const std::uint64_t n = c.rateCarry / c.rateDenominator;
  c.rateCarry -= n * c.rateDenominator;
  return n;
}

void StartStep(Clocks& c, std::uint32_t cycles) {
  const double mhz = c.mhz > 0.0 ? c.mhz : kPowerUpMHz;
  const double micros = cycles / mhz;
  c.stepEnd = card.now + static_cast<std::uint64_t>(micros) + 1;
  c.stepLeft = cycles;
  c.cyclesStepped += cycles;
}

}  // namespace

namespace clocks {

std::uint32_t ReadCtrl() {
  const Clocks& c = card.clocks;
  return (c.ctrl & ~mask::step_busy) | (card.now < c.stepEnd ? mask::step_busy : 0);
}

void WriteCtrl(std::uint32_t value) {
  card.clocks.ctrl = value & ~mask::step_busy;
  sockets::LinesChanged();
}

void WriteCount(std::uint32_t value) {
  card.clocks.count = value;
  if (Counting(card.clocks.ctrl)) StartStep(card.clocks, value);
}

void ShiftSynthesizer(std::uint32_t value) {
  Clocks& c = card.clocks;
  c.synthLine = value;
  c.history = (c.history << 1) | (value & 1);
  if (c.bitsSeen < 64) ++c.bitsSeen;
  if (c.bitsSeen == 64 && (c.history & kProgramming.mask) == kProgramming.value) Decode(c);
}

std::uint64_t CyclesThisTick() {
  Clocks& c = card.clocks;
  if (Counting(c.ctrl)) {
    if (c.stepLeft == 0) return 0;
    // The step's cycles arrive at the clock's rate, and whatever is left when it ends.
    std::uint64_t n = c.stepLeft;
    if (card.now < c.stepEnd) {
      const std::uint64_t due = RateCycles(c);
      if (due < n) n = due;
    }
    c.stepLeft -= n;
    return n;
  }
  c.stepLeft = 0;  // a step whose counting mode ended delivers no more
  return FreeRunning(c.ctrl) ? RateCycles(c) : 0;
}

}  // namespace clocks

double ClockFrequency() { return card.clocks.mhz; }
std::uint64_t CyclesStepped() { return card.clocks.cyclesStepped; }

}  // namespace sim
