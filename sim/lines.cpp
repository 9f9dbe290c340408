// Board-wide lines: the revision registers and the handshake lines.
#include "sim/card.h"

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

}  // namespace

Lines::Lines()
    : revision0(Revision0(kBuildYear, 11, 23, 16, 42, 7)), revision1(Revision1(1, 9, 10, kBuildYear)) {}

namespace lines {

// A line enabled in hdsk_en reads the host's value; a line not enabled reads what the PE drives.
// An attached model drives nothing while it is not running or GTS holds its outputs off.
std::uint32_t Enabled(int pe) { return (card.lines.hdskEn >> (2 * pe)) & mask::hdsk_lines; }

std::uint32_t Handshake(int pe) {
  const std::uint32_t enabled = Enabled(pe);
  const Socket& s = card.sockets[pe];
  const std::uint32_t driven = s.model && (!s.running || s.gts) ? 0 : s.handshakeOut;
  return (card.lines.hostHandshake[pe] & enabled) | (driven & ~enabled & mask::hdsk_lines);
}

}  // namespace lines

void SetPromRevision(int major, int minor, int patch) {
  card.lines.revision1 = Revision1(static_cast<std::uint32_t>(major) & 0xFF,
                                   static_cast<std::uint32_t>(minor) & 0xFF,
                                   static_cast<std::uint32_t>(patch) & 0xFF, kBuildYear);
}

void SetRevisionWords(std::uint32_t r0, std::uint32_t r1) {
  card.lines.revision0 = r0;
  card.lines.revision1 = r1;
}

}  // namespace sim
