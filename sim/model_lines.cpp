// Board-wide lines: enable_status, the delay word, the revision registers, the handshake lines,
// the PCI counter and the interrupt status word.
#include <atomic>

#include "sim/sim_board.h"
#include "sim/sim_internal.h"

namespace sim {
namespace {

// Release 1.9.10, built 23 Nov 2001 at 16:42:07.
constexpr std::uint32_t Revision0(std::uint32_t year, std::uint32_t month, std::uint32_t day,
                                  std::uint32_t hour, std::uint32_t minute, std::uint32_t second) {
  return ((year & 0x3F) << 26) | (month << 22) | (day << 17) | (hour << 12) | (minute << 6) | second;
}
constexpr std::uint32_t Revision1(std::uint32_t major, std::uint32_t minor, std::uint32_t patch,
                                  std::uint32_t year) {
  return (major << 24) | (minor << 16) | (patch << 8) | ((year >> 6) & 0xFF);
}
constexpr std::uint32_t kBuildYear = 2001;
constexpr std::uint32_t kRevision0 = Revision0(kBuildYear, 11, 23, 16, 42, 7);

std::uint32_t revision0 = kRevision0;
std::uint32_t revision1 = Revision1(1, 9, 10, kBuildYear);
std::uint32_t peHandshake[3] = {};
std::atomic<std::uint32_t> interruptStatus{0};

// A line enabled in hdsk_en reads the host's value; a line not enabled reads the PE's.
std::uint32_t HandshakeLines(int pe) {
  const std::uint32_t enabled = (words[16] >> (2 * pe)) & 0x3;
  return (words[17 + pe] & enabled) | (peHandshake[pe] & ~enabled & 0x3);
}

}  // namespace

namespace lines {

void Reset() {
  revision0 = kRevision0;
  revision1 = Revision1(1, 9, 10, kBuildYear);
  for (auto& v : peHandshake) v = 0;
  interruptStatus = 0;
}

std::uint32_t Read(int index) {
  switch (index) {
    case 1: return 0;  // the delay word carries nothing
    case 2: return revision0;
    case 3: return revision1;
    case 16: return words[16] & 0x3F;
    case 17: case 18: case 19: return HandshakeLines(index - 17);
    case 23: return static_cast<std::uint32_t>(now);  // free-running bus cycle counter
    default: return words[index];
  }
}

void Write(int index, std::uint32_t value) {
  switch (index) {
    case 1: case 2: case 3: case 23: case 28: break;  // read only
    case 17: case 18: case 19: words[index] = value & 0x3; break;
    default: words[index] = value; break;
  }
}

std::uint32_t InterruptStatus() { return interruptStatus.load(); }
void SetInterruptStatus(std::uint32_t status) { interruptStatus = status; }

}  // namespace lines

std::uint32_t EnableStatusWord() { return words[0]; }

void SetPromRevision(int major, int minor, int patch) {
  revision1 = Revision1(static_cast<std::uint32_t>(major) & 0xFF,
                        static_cast<std::uint32_t>(minor) & 0xFF,
                        static_cast<std::uint32_t>(patch) & 0xFF, kBuildYear);
}

void SetRevisionWords(std::uint32_t r0, std::uint32_t r1) {
  revision0 = r0;
  revision1 = r1;
}

void SetPeHandshake(int pe, std::uint32_t value) {
  if (pe >= 0 && pe < 3) peHandshake[pe] = value & 0x3;
}

}  // namespace sim
