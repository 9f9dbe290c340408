// GSR, GTS, handshake lines, FIFO flags and tags, and PE names.
#include <cstdio>

#include "board/board_core.h"
#include "board/messages.h"

namespace {

bool IsPeSet(std::int32_t peMask) { return (peMask & kPeAll) == peMask; }
// True for FIFO numbers 0 to 7; otherwise prints the operation's refusal.
bool CheckFifoNumber(const char* operation, std::int32_t fifo) {
  if (fifo >= 0 && fifo <= 7) return true;
  Print("%s: invalid FIFO specifier '%d'.\n", operation, fifo);
  return false;
}

void InvalidPe(const char* operation, std::int32_t peMask) {
  Print("%s: invalid PE specifier '%d'.\n", operation, peMask);
}

// GetHandshakeMask's and GetHandshakeValue's refusal of pe; their result for it.
std::uint32_t InvalidHandshakePe(std::int32_t pe) {
  Print("GetHandshake:  Invalid PE specifier '%d'\n", pe);
  return 0;
}

// The texts of the PE sets 1 to 7, made from the PE table: the names of the set's PEs, the
// highest first, joined by " / ".
struct PeSetNames {
  char text[kPeAll + 1][16];
};

constexpr PeSetNames MakePeSetNames() {
  PeSetNames names{};
  for (std::int32_t set = 1; set <= kPeAll; ++set) {
    char* out = names.text[set];
    for (int n = kPeCount - 1; n >= 0; --n) {
      if (!(set & kPeFacts[n].mask)) continue;
      if (out != names.text[set]) {
        for (const char* s = " / "; *s; ++s) *out++ = *s;
      }
      for (const char* s = kPeFacts[n].name; *s; ++s) *out++ = *s;
    }
  }
  return names;
}

constexpr PeSetNames kPeSetNames = MakePeSetNames();

// One read and one write of xn_ctrl_reg, whatever the mask selects: the lines of the selected
// PEs go to level; every other field keeps what was read.
bool DrivePeLines(XnCtrlReg& r, const char* operation, XnCtrlReg::Field lines, std::int32_t peMask,
                  bool level) {
  if (!IsPeSet(peMask)) {
    InvalidPe(operation, peMask);
    return false;
  }
  r.Load();
  r.Stage(lines, level);
  r.Commit();
  return true;
}

}  // namespace

HdskValueReg BoardCore::* const BoardCore::kHandshakeValues[kPeCount] = {
    &BoardCore::hdsk_x0, &BoardCore::hdsk_x1, &BoardCore::hdsk_x2};

const char* PeName(std::int32_t peMask) {
  if (peMask >= 1 && peMask <= kPeAll) return kPeSetNames.text[peMask];
  return peMask == kPeIf ? "IF" : "INVALID_PE";
}

bool BoardCore::SetGSR(std::int32_t peMask, bool level) {
  return DrivePeLines(xn_ctrl_reg, "GSR", XnCtrlReg::Gsr(peMask), peMask, level);
}

bool BoardCore::SetGTS(std::int32_t peMask, bool level) {
  return DrivePeLines(xn_ctrl_reg, "GTS", XnCtrlReg::Gts(peMask), peMask, level);
}

bool BoardCore::Reset(std::int32_t peMask, std::int32_t level) {
  SetGSR(peMask, level != 0);
  return true;
}

bool BoardCore::PulseReset(std::int32_t peMask) {
  SetGSR(peMask, true);
  SetGSR(peMask, false);
  return true;
}

void BoardCore::SetHandshake(std::int32_t peMask, std::uint32_t mask, std::uint32_t value) {
  if ((mask & hdsk_en.width) != mask) {
    Print("SetHandshake:  Invalid handshake mask value '%d'\n", static_cast<int>(mask));
    return;
  }
  if ((value & hdsk_x0.value.mask) != value) {
    Print("SetHandshake:  Invalid handshake value '%d'\n", static_cast<int>(value));
    return;
  }
  hdsk_en.Load();
  if (!IsPeSet(peMask)) {
    InvalidPe("SetHandshake", peMask);
    return;
  }
  for (int n = 0; n < kPeCount; ++n) {
    if (!(peMask & kPeFacts[n].mask)) continue;
    hdsk_en.Stage(n, mask);
    (this->*kHandshakeValues[n]).StoreValue(value);
  }
  hdsk_en.Commit();
}

std::uint32_t BoardCore::GetHandshakeMask(std::int32_t pe) {
  const int n = PeNumber(pe);
  if (n < 0) return InvalidHandshakePe(pe);
  return hdsk_en.Fetch(n);
}

std::uint32_t BoardCore::GetHandshakeValue(std::int32_t pe) {
  const int n = PeNumber(pe);
  if (n < 0) return InvalidHandshakePe(pe);
  return (this->*kHandshakeValues[n]).Fetch();
}

// The flag tables have eight entries: a number outside them is refused before any read.
bool BoardCore::IsFifoEmpty(std::int32_t fifo) {
  return CheckFifoNumber("IsFifoEmpty", fifo) && fifo_status.Fetch(fifo_status.empty, fifo);
}

bool BoardCore::IsFifoFull(std::int32_t fifo) {
  return CheckFifoNumber("IsFifoFull", fifo) && fifo_status.Fetch(fifo_status.full, fifo);
}

std::uint32_t BoardCore::ReadFifoTag(std::int32_t fifo) {
  if (!CheckFifoNumber("ReadFifoTag", fifo)) return 0;
  return fifoTags[fifo].Fetch();
}

void BoardCore::WriteFifoTag(std::int32_t fifo, std::uint32_t tag) {
  // The board's own message names ReadFifoTag here too.
  if (!CheckFifoNumber("ReadFifoTag", fifo)) return;
  fifoTags[fifo].StoreValue(tag);
}
