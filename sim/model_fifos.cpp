// The eight FIFO paths, each one 64-bit item deep, looped back through the PE side, with their
// flags in fifo_status and their tags. While en_fifo is low every FIFO is held empty.
#include "sim/sim_board.h"
#include "sim/sim_internal.h"

namespace sim {
namespace {

constexpr std::uint32_t kEnFifo = 0x40;

struct Fifo {
  bool full = false;
  std::uint32_t item[2] = {};   // word 0 (first port word), word 1 (second)
  bool firstWritten = false;    // word 0 of the next item has arrived
  std::uint32_t pendingFirst = 0;
  bool firstRead = false;       // word 0 of the held item has been read
};

Fifo fifo[8];

bool Enabled() { return (EnableStatusWord() & kEnFifo) != 0; }

void HoldEmptyIfDisabled() {
  if (Enabled()) return;
  for (Fifo& f : fifo) f = Fifo{};
}

}  // namespace

namespace fifos {

void Reset() {
  for (Fifo& f : fifo) f = Fifo{};
}

std::uint32_t Read(int index) {
  HoldEmptyIfDisabled();
  if (index == 31) {
    std::uint32_t status = 0;
    for (int n = 0; n < 8; ++n) status |= (fifo[n].full ? 0x2u : 0x1u) << (4 * n);
    return status;
  }
  const int n = (index - 32) / 4;
  Fifo& f = fifo[n];
  switch ((index - 32) % 4) {
    case 1:  // word 0 of the item
      if (!f.full) return 0xFFFFFFFFu;
      f.firstRead = true;
      return f.item[0];
    case 0: {  // word 1 of the item; reading it takes the item out
      if (!f.full) return 0xFFFFFFFFu;
      const std::uint32_t w = f.item[1];
      if (f.firstRead) f = Fifo{};
      return w;
    }
    case 2:
      return words[index] & 0xF;
    default:
      return 0xFFFFFFFFu;
  }
}

void Write(int index, std::uint32_t value) {
  HoldEmptyIfDisabled();
  if (index == 31) return;  // read only
  const int n = (index - 32) / 4;
  Fifo& f = fifo[n];
  switch ((index - 32) % 4) {
    case 1:
      f.firstWritten = true;
      f.pendingFirst = value;
      break;
    case 0:
      if (f.firstWritten && !f.full && Enabled()) {
        f.item[0] = f.pendingFirst;
        f.item[1] = value;
        f.full = true;
        f.firstRead = false;
      }
      f.firstWritten = false;  // a write to a full FIFO is dropped
      break;
    case 2:
      words[index] = value & 0xF;
      break;
    default:
      break;
  }
}

}  // namespace fifos
}  // namespace sim
