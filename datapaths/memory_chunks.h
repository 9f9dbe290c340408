// Long memory transfers for callers that move words between the board and storage of their own
// (a Java array, a file) a chunk at a time: one hand-over of the PE memories around all chunks,
// no buffer of the transfer's size, and the board sees exactly what one Read or Write of all
// the words makes it see. Everything here is defined in this header; beyond what the caller's
// sink or source does, nothing blocks, and nothing prints but CheckMemorySpan's refusals.
#pragma once

#include <cstdint>

#include "board/vudor1_board.h"

// Gives the PE memories to the host while it lives, when a transfer to this PE needs them and
// the host does not hold them yet (IF memory needs no hand-over), and gives them back at its
// end. The hand-over makes the register accesses of SetHostMemoryAccess; it does not block
// and prints nothing.
class HostMemoryHold {
 public:
  HostMemoryHold(Vudor1Board& board, std::int32_t pe)
      : board_(board), taken_(pe != kPeIf && !board.HostHasMemory()) {
    if (taken_) board_.SetHostMemoryAccess(true);
  }
  ~HostMemoryHold() {
    if (taken_) board_.SetHostMemoryAccess(false);
  }
  HostMemoryHold(const HostMemoryHold&) = delete;
  HostMemoryHold& operator=(const HostMemoryHold&) = delete;

 private:
  Vudor1Board& board_;
  bool taken_;
};

constexpr std::int32_t kChunkWords = 4096;  // 16 KiB

// The frame of both: CheckMemorySpan (false, before any access, when it refuses), the hold,
// and step(window, chunk, first, n) for each chunk, on a chunk buffer of 16 KiB on the stack.
template <class Step>
bool InChunks(Vudor1Board& board, const char* name, const MemoryAddress& address,
              std::int32_t words, Step step) {
  if (!CheckMemorySpan(name, address, words)) return false;
  std::uint32_t chunk[kChunkWords];
  HostMemoryHold hold(board, address.pe);
  DeviceWord* window = board.WindowOf(address);
  for (std::int32_t first = 0; first < words; first += kChunkWords) {
    step(window + first, chunk, first, words - first < kChunkWords ? words - first : kChunkWords);
  }
  return true;
}

// Reads `words` words from `address` on, passing them on in order as sink(chunk, first, n):
// n words (at most kChunkWords) that belong at position `first` of the transfer. Refuses,
// with Read's messages and before any access, an address or a count that Read refuses.
// Accesses: the hold's hand-over, one window read per word in ascending order, the hand-back.
template <class Sink>
bool ReadInChunks(Vudor1Board& board, const MemoryAddress& address, std::int32_t words, Sink sink) {
  return InChunks(board, "Read", address, words,
                  [&](DeviceWord* window, std::uint32_t* chunk, std::int32_t first, std::int32_t n) {
                    CopyFromWindow(window, chunk, n);
                    sink(static_cast<const std::uint32_t*>(chunk), first, n);
                  });
}

// Writes `words` words from `address` on, taking them in order from source(chunk, first, n),
// which fills chunk with the n words at position `first` of the transfer. Refuses as Write does;
// accesses as ReadInChunks, with one window write per word.
template <class Source>
bool WriteInChunks(Vudor1Board& board, const MemoryAddress& address, std::int32_t words,
                   Source source) {
  return InChunks(board, "Write", address, words,
                  [&](DeviceWord* window, std::uint32_t* chunk, std::int32_t first, std::int32_t n) {
                    source(chunk, first, n);
                    CopyToWindow(window, chunk, n);
                  });
}
