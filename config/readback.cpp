// Reading back a PE's configuration through the readback engine and the IF memory.
#include <cstdio>
#include <new>

#include "config/config.h"

#include "board/messages.h"
#include "board/vudor1_board.h"
#include "clocks/flag_poll.h"

namespace {

// The sizes all derive from L, the PE's readback length: for L = 7, W is 4 and rb_end is 3, since
// 3 x 1.2 = 3.6 is truncated.
struct ReadbackSize {
  std::int32_t bytes;   // L
  std::int32_t words;   // W = L / 2 rounded up
  std::uint32_t end;    // rb_end: (L / 2) x 1.2, truncated
};

// A mask of no single PE is sized as X1, the larger part.
ReadbackSize SizeOf(std::int32_t peMask) {
  const int n = PeNumber(peMask);
  const std::int32_t bytes = kPeFacts[n < 0 ? PeNumber(kPeX1) : n].readbackBytes;
  return {bytes, (bytes + 1) / 2, static_cast<std::uint32_t>((bytes / 2) * 1.2)};
}

}  // namespace

std::uint8_t* Vudor1Board::CaptureReadback(std::int32_t peMask, std::int32_t& length) {
  const ReadbackSize size = SizeOf(peMask);
  // Set before anything can fail, so each return of null leaves a length of 0.
  length = 0;
  Enable(kFeatureReadback);
  rb_start.Store(0);
  rb_end.Store(size.end);
  rb_trig.Store(0);
  if (PeNumber(peMask) >= 0) rb_trig.WriteThrough(RbTrigReg::Of(peMask), true);
  // Comes to 7 register reads, (1000 + 149) / 150 truncated, between the trigger and the first
  // look at the busy flag.
  BusDelay(1000);

  const std::int64_t waited = PollWhileSet([&] { return rb_trig.Fetch(rb_trig.busy); },
                                            kReadbackWaitSeconds);
  if (waited < 0) {
    Print("CaptureReadback: the readback of %s did not end within %.0f seconds; "
                "giving up.\n", PeName(peMask), kReadbackWaitSeconds);
    Disable(kFeatureReadback);
    return nullptr;
  }
  Print("Waited %d bus cycles for readback to complete.\n", static_cast<int>(waited + 6));

  auto* words = new (std::nothrow) std::uint32_t[size.words]();
  // The loop below stores whole pairs, 2W bytes in all, so an odd L takes one byte more than L;
  // the 10 spare bytes make room for it.
  auto* bytes = new (std::nothrow) std::uint8_t[size.bytes + 10]();
  if (!words || !bytes) {
    Print("CaptureReadback: out of memory for %d bytes of readback.\n", size.bytes);
    delete[] words;
    delete[] bytes;
    Disable(kFeatureReadback);
    return nullptr;
  }
  MemoryAddress ifBank0{kPeIf, 0, 0};
  Read(words, ifBank0, size.words * 4);
  Disable(kFeatureReadback);

  for (std::int32_t k = 0; k < size.words; ++k) {
    // Only the low 16 bits of a word are used, low byte first: 0x1234 gives 0x34, then 0x12.
    bytes[2 * k] = static_cast<std::uint8_t>(words[k]);
    bytes[2 * k + 1] = static_cast<std::uint8_t>(words[k] >> 8);
  }
  delete[] words;
  length = size.bytes;
  return bytes;
}
