// The eight FIFO paths, their flags in fifo_status and their tags. A path no model serves is
// one 64-bit item deep, looped back through the PE side; a path a model serves has a queue
// towards the PE and one towards the host, of the model's depth. An item is the first port
// word (33 + 4n) in its upper half and the second (32 + 4n) in its lower. While en_fifo is low
// every path is held empty.
#include "sim/card.h"

namespace sim {
namespace fifos {

bool Full(const FifoPath& p) {
  return p.servedBy < 0 ? !p.toHost.empty() : p.toPe.size() >= p.depth;
}

bool Empty(const FifoPath& p) { return p.toHost.empty(); }

void Refresh(int n) {
  const FifoPath& p = card.fifos.path[n];
  const std::uint32_t flags = (Empty(p) ? 0x1u : 0) | (Full(p) ? 0x2u : 0);
  card.fifos.status = (card.fifos.status & ~(0xFu << (4 * n))) | (flags << (4 * n));
}

void EmptyEveryPath() {
  for (int n = 0; n < 8; ++n) {
    FifoPath& p = card.fifos.path[n];
    p.toPe.clear();
    p.toHost.clear();
    p.firstWritten = false;
    p.firstRead = false;
    Refresh(n);
  }
}

std::uint32_t Status() {
  HoldEmptyIfDisabled();
  return card.fifos.status;
}

// Reading the item's first word, then its second, takes the oldest item out; an empty path
// reads all ones.
std::uint32_t ReadFirst(int fifo) {
  HoldEmptyIfDisabled();
  FifoPath& p = card.fifos.path[fifo];
  if (p.toHost.empty()) return 0xFFFFFFFFu;
  p.firstRead = true;
  return static_cast<std::uint32_t>(p.toHost.front() >> 32);
}

std::uint32_t ReadSecond(int fifo) {
  HoldEmptyIfDisabled();
  FifoPath& p = card.fifos.path[fifo];
  if (p.toHost.empty()) return 0xFFFFFFFFu;
  const auto second = static_cast<std::uint32_t>(p.toHost.front());
  if (p.firstRead) {
    p.toHost.pop_front();
    p.firstRead = false;
    Refresh(fifo);
  }
  return second;
}

// The first word waits for the second, which completes the item; an item for a full path is
// dropped.
void WriteFirst(int fifo, std::uint32_t value) {
  HoldEmptyIfDisabled();
  FifoPath& p = card.fifos.path[fifo];
  p.firstWritten = true;
  p.pendingFirst = value;
}

void WriteSecond(int fifo, std::uint32_t value) {
  HoldEmptyIfDisabled();
  FifoPath& p = card.fifos.path[fifo];
  if (p.firstWritten && !Full(p) && (card.lines.enableStatus & mask::en_fifo)) {
    const std::uint64_t item = (static_cast<std::uint64_t>(p.pendingFirst) << 32) | value;
    if (p.servedBy < 0) {
      p.toHost.push_back(item);
      p.firstRead = false;
    } else {
      p.toPe.push_back(item);
    }
    Refresh(fifo);
  }
  p.firstWritten = false;
}

}  // namespace fifos
}  // namespace sim
