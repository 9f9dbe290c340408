// Clocks: the run lines and counted steps of xn_ctrl_reg and clock_count, and the serial
// clock synthesizer behind clock_synth.
#include "sim/sim_board.h"
#include "sim/sim_internal.h"

namespace sim {
namespace {

constexpr std::uint32_t kClk1Run = 0x1, kClk2Run = 0x2, kFreeRun = 0x4, kStepBusy = 0x100;

// The PE clock before the synthesizer was ever programmed.
constexpr double kPowerUpMHz = 1.0;

std::uint64_t stepEnd = 0;  // virtual time at which the running step ends
std::uint64_t cyclesStepped = 0;

// The synthesizer takes one bit per write of clock_synth. A programming is a load command,
// the 22-bit word (its last bit first), a select command and a run command; each command is
// eight bits, least significant first, then the six bits 011110.
std::uint64_t history = 0;  // the last 64 bits, the latest in bit 0
unsigned bitsSeen = 0;
double synthesizerMHz = 0.0;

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
unsigned WordBits(int first, int count) {
  unsigned v = 0;
  for (int k = first; k < first + count; ++k) v = (v << 1) | ((history >> (63 - (36 - k))) & 1);
  return v;
}

// Output frequency of the word: 20 MHz x (P + 3) / (Q + 2) / 2^M.
double Decode() {
  const unsigned p = WordBits(1, 7), m = WordBits(9, 3), q = WordBits(12, 7);
  return 20.0 * (p + 3) / (q + 2) / static_cast<double>(1u << m);
}

void ShiftSynthesizer(bool bit) {
  history = (history << 1) | (bit ? 1 : 0);
  if (bitsSeen < 64) ++bitsSeen;
  if (bitsSeen == 64 && (history & kProgramming.mask) == kProgramming.value) {
    synthesizerMHz = Decode();
  }
}

bool Counting(std::uint32_t ctrl) { return (ctrl & kClk2Run) && (ctrl & kClk1Run) && !(ctrl & kFreeRun); }

void StartStep(std::uint32_t cycles) {
  const double mhz = synthesizerMHz > 0.0 ? synthesizerMHz : kPowerUpMHz;
  const double micros = cycles / mhz;
  stepEnd = now + static_cast<std::uint64_t>(micros) + 1;
  cyclesStepped += cycles;
}

}  // namespace

namespace clocks {

void Reset() {
  stepEnd = 0;
  cyclesStepped = 0;
  history = 0;
  bitsSeen = 0;
  synthesizerMHz = 0.0;
}

std::uint32_t Read(int index) {
  if (index == 20) return (words[20] & ~kStepBusy) | (now < stepEnd ? kStepBusy : 0);
  return words[index];
}

void Write(int index, std::uint32_t value) {
  switch (index) {
    case 20:
      words[20] = value & ~kStepBusy;
      break;
    case 21:
      words[21] = value;
      if (Counting(words[20])) StartStep(value);
      break;
    case 22:
      words[22] = value;
      ShiftSynthesizer(value & 1);
      break;
  }
}

}  // namespace clocks

double ClockFrequency() { return synthesizerMHz; }
std::uint64_t CyclesStepped() { return cyclesStepped; }

}  // namespace sim
