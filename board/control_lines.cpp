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

}  // namespace

const char* PeName(std::int32_t peMask) {
  switch (peMask) {
    case 1: return "X0";
    case 2: return "X1";
    case 3: return "X1 / X0";
    case 4: return "X2";
    case 5: return "X2 / X0";
    case 6: return "X2 / X1";
    case 7: return "X2 / X1 / X0";
    case 8: return "IF";
    default: return "INVALID_PE";
  }
}

namespace {

using PeLines = XnCtrlReg::Field XnCtrlReg::*const[3];  // the fields of X0, X1, X2
constexpr PeLines kGsr = {&XnCtrlReg::gsr_x0, &XnCtrlReg::gsr_x1, &XnCtrlReg::gsr_x2};
constexpr PeLines kGts = {&XnCtrlReg::gts_x0, &XnCtrlReg::gts_x1, &XnCtrlReg::gts_x2};

// One read and one write of xn_ctrl_reg, whatever the mask selects: the lines of the selected
// PEs, X0 first, go to level; every other field keeps what was read.
bool DrivePeLines(XnCtrlReg& r, const char* operation, const PeLines& lines, std::int32_t peMask,
                  bool level) {
  if (!IsPeSet(peMask)) {
    InvalidPe(operation, peMask);
    return false;
  }
  r.Load();
  for (int pe = 0; pe < 3; ++pe) {
    if (peMask & (1 << pe)) r.Stage(r.*lines[pe], level);
  }
  r.Commit();
  return true;
}

}  // namespace

bool BoardCore::SetGSR(std::int32_t peMask, bool level) {
  return DrivePeLines(xn_ctrl_reg, "GSR", kGsr, peMask, level);
}

bool BoardCore::SetGTS(std::int32_t peMask, bool level) {
  return DrivePeLines(xn_ctrl_reg, "GTS", kGts, peMask, level);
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
  if (peMask & kPeX0) {
    hdsk_en.Stage(HdskEnReg::x0, mask);
    hdsk_x0.StoreValue(value);
  }
  if (peMask & kPeX1) {
    hdsk_en.Stage(HdskEnReg::x1, mask);
    hdsk_x1.StoreValue(value);
  }
  if (peMask & kPeX2) {
    hdsk_en.Stage(HdskEnReg::x2, mask);
    hdsk_x2.StoreValue(value);
  }
  hdsk_en.Commit();
}

std::uint32_t BoardCore::GetHandshakeMask(std::int32_t pe) {
  switch (pe) {
    case kPeX0: return hdsk_en.Fetch(HdskEnReg::x0);
    case kPeX1: return hdsk_en.Fetch(HdskEnReg::x1);
    case kPeX2: return hdsk_en.Fetch(HdskEnReg::x2);
    default:
      Print("GetHandshake:  Invalid PE specifier '%d'\n", pe);
      return 0;
  }
}

std::uint32_t BoardCore::GetHandshakeValue(std::int32_t pe) {
  switch (pe) {
    case kPeX0: return hdsk_x0.Fetch();
    case kPeX1: return hdsk_x1.Fetch();
    case kPeX2: return hdsk_x2.Fetch();
    default:
      Print("GetHandshake:  Invalid PE specifier '%d'\n", pe);
      return 0;
  }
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
